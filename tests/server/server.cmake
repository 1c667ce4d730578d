# Tests of crm-server: most run the real server process on a random loopback port; the unit ones
# link crm_server_lib directly.

add_library(server_test_client STATIC ${CMAKE_CURRENT_LIST_DIR}/api_client.cpp
            ${CMAKE_CURRENT_LIST_DIR}/api_client.h)
target_include_directories(server_test_client PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(server_test_client PUBLIC test_crm_server Qt6::Core Qt6::Network)
tavro_warnings(server_test_client)

foreach(name identity leads queue_scheduler calls recordings_messages)
  tavro_add_qtest(NAME server_${name}_test
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_${name}_test.cpp
                  LIBS server_test_client Qt6::Network
                  LABELS e2e TIMEOUT 120)
endforeach()

# Reads the route table from a server built in-process, so it links the server library too.
tavro_add_qtest(NAME server_ownership_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_ownership_test.cpp
                LIBS server_test_client crm_server_lib Qt6::Network
                LABELS e2e TIMEOUT 120)

tavro_add_qtest(NAME server_hostile_input_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_hostile_input_test.cpp
                LIBS server_test_client crm_server_lib Qt6::Network
                LABELS e2e TIMEOUT 120)

tavro_add_qtest(NAME server_tls_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_tls_test.cpp
                LIBS server_test_client test_scripted_server Qt6::Network
                LABELS e2e TIMEOUT 120)

tavro_add_qtest(NAME server_unit_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_unit_test.cpp
                LIBS crm_server_lib
                LABELS unit TIMEOUT 60)
