# The dialpad and its quick message dialog against crm-server.
tavro_add_qtest(NAME widgets_dialpad_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialpad_test.cpp ${CMAKE_CURRENT_LIST_DIR}/queue_probe.h
                LIBS app_main test_widget_helpers test_crm_server LABELS widgets
                ENV TAVRO_TEST_MODE=1 TIMEOUT 240)
