# Telephony bridge: parsers, command runner, both back-ends against stand-in tools, a socat pty and
# Debian's adb, recording sync and the service's fixed results.
tavro_add_qtest(NAME bridge_parsers_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_parsers_test.cpp
                LIBS app_bridge_parsers LABELS unit)
tavro_add_qtest(NAME bridge_command_runner_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_command_runner_test.cpp
                LIBS app_core stand_in_support LABELS unit)
tavro_add_qtest(NAME bridge_windows_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_windows_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/bridge_test_support.h
                LIBS app_core stand_in_support LABELS unit)
tavro_add_qtest(NAME bridge_posix_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_posix_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/bridge_test_support.h
                LIBS app_core stand_in_support Qt6::Network LABELS unit)
tavro_add_qtest(NAME bridge_recordings_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_recordings_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/bridge_test_support.h
                LIBS app_core stand_in_support LABELS unit)
tavro_add_qtest(NAME bridge_service_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_service_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/bridge_test_support.h
                LIBS app_core stand_in_support LABELS unit)
tavro_add_qtest(NAME bridge_api_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_api_test.cpp
                LIBS app_core stand_in_support test_scripted_server LABELS unit)
