# The UI kit and the sign-in screen with its password reset dialog.
tavro_add_qtest(NAME widgets_ui_kit_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_kit_test.cpp
                LIBS app_main test_widget_helpers LABELS widgets)

tavro_add_qtest(NAME widgets_login_view_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/login_view_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/login_screen_probe.h
                LIBS app_main test_widget_helpers test_crm_server LABELS widgets
                ENV TAVRO_TEST_MODE=1 TIMEOUT 240)

tavro_add_qtest(NAME widgets_login_view_scripted_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/login_view_scripted_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/login_screen_probe.h
                LIBS app_main test_widget_helpers test_scripted_server LABELS widgets
                ENV TAVRO_TEST_MODE=1 TIMEOUT 240)

tavro_add_qtest(NAME widgets_login_view_scaled_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/login_view_scaled_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/login_screen_probe.h
                LIBS app_main test_widget_helpers test_scripted_server LABELS widgets
                ENV TAVRO_TEST_MODE=1 QT_SCALE_FACTOR=1.5)
