# The messages screen: thread list and search, the conversation, the composer and its sends, the
# new-message dialog and live updates, against crm-server and against scripted answers.
tavro_add_qtest(NAME widgets_messages_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/messages_view_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/shell_probe.h
                LIBS app_main test_widget_helpers test_crm_server test_scripted_server
                LABELS widgets ENV TAVRO_TEST_MODE=1 TIMEOUT 240)
