# The session gate inside the root application, against the real crm-server.
tavro_add_qtest(NAME widgets_gate_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/gate_test.cpp
                LIBS app_main test_widget_helpers test_crm_server test_scripted_server LABELS widgets
                ENV TAVRO_TEST_MODE=1 TIMEOUT 240)
