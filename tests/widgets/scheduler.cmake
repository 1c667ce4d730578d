# The scheduler screen: rows, badges, snooze, completion, calls and booking, against crm-server and
# against scripted answers (records without a lead, the exact texts sent).
tavro_add_qtest(NAME widgets_scheduler_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/scheduler_view_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/shell_probe.h
                LIBS app_main test_widget_helpers test_crm_server test_scripted_server
                LABELS widgets ENV TAVRO_TEST_MODE=1 TIMEOUT 240)
