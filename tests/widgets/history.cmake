# The call history: against crm-server's demo calls and against scripted pages, with stand-in phone
# tools for the recording syncs.
tavro_add_qtest(NAME widgets_history_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/history_test.cpp ${CMAKE_CURRENT_LIST_DIR}/queue_probe.h
                LIBS app_main test_widget_helpers test_crm_server test_scripted_server
                     stand_in_support
                LABELS widgets ENV TAVRO_TEST_MODE=1 TIMEOUT 300)
