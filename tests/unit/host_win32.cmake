# The Windows host's platform rules (plain C++), tested on every platform. Their Win32 side is
# built with the cross compiler and run under wine by tests/windows.
tavro_add_qtest(NAME host_win32_rules_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_win32_rules_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/../windows/host_rules_cases.h
                LIBS host_win32_rules LABELS unit TIMEOUT 60)
