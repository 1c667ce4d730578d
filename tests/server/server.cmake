# Tests of crm-server: most run the real server process on a random loopback port; the unit test
# and those that read the route table from a server built in-process link crm_server_lib.

add_library(server_test_client STATIC ${CMAKE_CURRENT_LIST_DIR}/api_client.cpp
            ${CMAKE_CURRENT_LIST_DIR}/api_client.h)
target_include_directories(server_test_client PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(server_test_client PUBLIC test_crm_server Qt6::Core Qt6::Network)
tavro_warnings(server_test_client)

# Libraries beyond the test client, where a test needs more.
set(server_test_libs_ownership crm_server_lib)
set(server_test_libs_hostile_input crm_server_lib)
set(server_test_libs_tls test_scripted_server)
set(server_test_libs_web_socket crm_server_lib test_scripted_server)
foreach(name identity leads queue_scheduler calls recordings_messages ownership hostile_input tls
             connection_limits web_socket idempotency)
  tavro_add_qtest(NAME server_${name}_test
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_${name}_test.cpp
                  LIBS server_test_client ${server_test_libs_${name}} Qt6::Network
                  LABELS e2e TIMEOUT 120)
endforeach()
# Its throttle tests wait out real sign-in delays: about 80 s alone, well over 120 s on a busy machine.
set_tests_properties(server_identity_test PROPERTIES TIMEOUT 300)

tavro_add_qtest(NAME server_unit_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_unit_test.cpp
                LIBS crm_server_lib
                LABELS unit TIMEOUT 60)

tavro_add_qtest(NAME server_request_head_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_request_head_test.cpp
                LIBS crm_server_lib
                LABELS unit TIMEOUT 60)
