# The devices page against crm-server and the real bridge with stand-in tools.
tavro_add_qtest(NAME widgets_devices_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/devices_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/device_pages_probe.h
                LIBS app_main test_widget_helpers test_crm_server stand_in_support
                LABELS widgets ENV TAVRO_TEST_MODE=1 TIMEOUT 300)
