# The notification centre: cards, colours, masking, filters, dismiss, Clear All and consent, against
# crm-server and against scripted answers with missing fields.
tavro_add_qtest(NAME widgets_notification_center_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/notification_center_view_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/shell_probe.h
                LIBS app_main test_widget_helpers test_crm_server test_scripted_server
                LABELS widgets ENV TAVRO_TEST_MODE=1 TIMEOUT 240)
