# The UI kit and the sign-in screen with its password reset dialog.
tavro_add_qtest(NAME widgets_ui_kit_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_kit_test.cpp
                LIBS app_views test_widget_helpers LABELS widgets)
