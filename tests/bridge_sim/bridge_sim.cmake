# phone-sim's own parts (adb framing, AT lines, the phone's shell and modem) in table tests, and the
# telephony bridge against a running phone-sim through Debian's adb and the hands-free pty.
tavro_add_qtest(NAME phone_sim_protocol_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/phone_sim_protocol_test.cpp
                LIBS phone_sim_protocol LABELS unit)
tavro_add_qtest(NAME phone_sim_companion_command_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/phone_sim_companion_command_test.cpp
                LIBS phone_sim_protocol LABELS unit)
tavro_add_qtest(NAME phone_sim_shell_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/phone_sim_shell_test.cpp
                LIBS phone_sim_core LABELS unit)
tavro_add_qtest(NAME phone_sim_modem_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/phone_sim_modem_test.cpp
                LIBS phone_sim_core LABELS unit)
tavro_add_qtest(NAME bridge_hands_free_events_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_hands_free_events_test.cpp
                LIBS app_core LABELS unit)

add_library(phone_sim_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/phone_sim_fixture.cpp
            ${CMAKE_CURRENT_LIST_DIR}/phone_sim_fixture.h)
target_include_directories(phone_sim_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(phone_sim_fixture PUBLIC phone_sim_core app_core Qt6::Core Qt6::Network)
target_compile_definitions(phone_sim_fixture PRIVATE PHONE_SIM_PROGRAM="$<TARGET_FILE:phone-sim>")
add_dependencies(phone_sim_fixture phone-sim)
tavro_warnings(phone_sim_fixture)

foreach(name calls links)
  tavro_add_qtest(NAME bridge_sim_${name}_test
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_sim_${name}_test.cpp
                  LIBS app_core phone_sim_fixture LABELS unit TIMEOUT 600)
endforeach()

# phone-sim's companion app against the real crm-server.
tavro_add_qtest(NAME phone_sim_companion_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/phone_sim_companion_test.cpp
                LIBS server_test_client test_companion_phone LABELS e2e TIMEOUT 180)
