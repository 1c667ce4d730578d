# The leads screen, its contact form, message dialog and lead profile, against scripted answers and
# against the real crm-server.
tavro_add_qtest(NAME widgets_leads_scripted_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/leads_scripted_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/leads_probe.h
                LIBS app_main test_widget_helpers test_scripted_server LABELS widgets
                ENV TAVRO_TEST_MODE=1 TIMEOUT 240)

tavro_add_qtest(NAME widgets_lead_detail_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/lead_detail_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/leads_probe.h
                LIBS app_main test_widget_helpers test_scripted_server LABELS widgets
                ENV TAVRO_TEST_MODE=1 TIMEOUT 240)

tavro_add_qtest(NAME widgets_leads_server_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/leads_server_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/leads_probe.h
                LIBS app_main test_widget_helpers test_crm_server LABELS widgets
                ENV TAVRO_TEST_MODE=1 TIMEOUT 240)
