# The signed-in workspace: sidebar, navigation, badges, link card, reminders, incoming calls and
# sign-out, against crm-server and against scripted answers.
tavro_add_qtest(NAME widgets_shell_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/shell_probe.h
                LIBS app_main test_widget_helpers test_crm_server LABELS widgets
                ENV TAVRO_TEST_MODE=1 TIMEOUT 240)

tavro_add_qtest(NAME widgets_shell_scripted_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_scripted_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/shell_probe.h
                LIBS app_main test_widget_helpers test_scripted_server stand_in_support
                LABELS widgets ENV TAVRO_TEST_MODE=1 TIMEOUT 240)
