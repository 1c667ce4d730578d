# What every screen uses to wait for a dialog it opened.
tavro_add_qtest(NAME widgets_dialog_finished_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialog_finished_test.cpp
                LIBS app_views LABELS widgets TIMEOUT 60)
