# The power dialer queue: against crm-server with its demo queue, and against scripted answers for
# malformed entries, refusals and the queue-due button.
tavro_add_qtest(NAME widgets_queue_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/queue_test.cpp ${CMAKE_CURRENT_LIST_DIR}/queue_probe.h
                LIBS app_main test_widget_helpers test_crm_server LABELS widgets
                ENV TAVRO_TEST_MODE=1 TIMEOUT 300)

tavro_add_qtest(NAME widgets_queue_scripted_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/queue_scripted_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/queue_probe.h
                LIBS app_main test_widget_helpers test_scripted_server LABELS widgets
                ENV TAVRO_TEST_MODE=1 TIMEOUT 240)
