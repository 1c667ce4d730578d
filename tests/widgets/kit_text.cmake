# Server text in the UI kit: bounds, direction isolates, badges, the wrapping and eliding labels.
tavro_add_qtest(NAME widgets_shown_text_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/shown_text_test.cpp
                LIBS app_widgets test_widget_helpers test_stall_watch LABELS widgets)
