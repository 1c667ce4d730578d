# The active call dialog (relay display, ending, controls, outcome form, recording) and the incoming
# call dialog, against scripted answers, crm-server and stand-in phone tools.
tavro_add_qtest(NAME widgets_call_dialog_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/call_dialog_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/call_dialog_probe.h
                LIBS app_main test_widget_helpers test_scripted_server stand_in_support
                LABELS widgets ENV TAVRO_TEST_MODE=1 TIMEOUT 300)

tavro_add_qtest(NAME widgets_call_incoming_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/call_incoming_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/call_dialog_probe.h
                LIBS app_main test_widget_helpers test_scripted_server
                LABELS widgets ENV TAVRO_TEST_MODE=1 TIMEOUT 120)

tavro_add_qtest(NAME widgets_call_crm_server_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/call_crm_server_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/call_dialog_probe.h
                LIBS app_main test_widget_helpers test_crm_server
                LABELS widgets ENV TAVRO_TEST_MODE=1 TIMEOUT 180)

tavro_add_qtest(NAME widgets_call_owner_screens_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/call_owner_screens_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/queue_probe.h ${CMAKE_CURRENT_LIST_DIR}/call_probe.h
                LIBS app_main test_widget_helpers test_scripted_server stand_in_support
                LABELS widgets ENV TAVRO_TEST_MODE=1 TIMEOUT 240)

tavro_add_qtest(NAME widgets_call_companion_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/call_companion_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/call_dialog_probe.h
                LIBS app_main test_widget_helpers test_crm_server test_companion_phone
                LABELS widgets ENV TAVRO_TEST_MODE=1 TIMEOUT 180)

# Without test mode: the bridge reaches phone-sim through Debian's adb and its hands-free port.
tavro_add_qtest(NAME widgets_call_incoming_phone_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/call_incoming_phone_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/call_dialog_probe.h
                        ${CMAKE_CURRENT_LIST_DIR}/shell_probe.h
                LIBS app_main test_widget_helpers test_crm_server phone_sim_fixture
                LABELS widgets TIMEOUT 240)
