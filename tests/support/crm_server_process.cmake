# test_crm_server: starts the real crm-server for tests (tests/support/crm_server_process.h).
add_library(test_crm_server STATIC ${CMAKE_CURRENT_LIST_DIR}/crm_server_process.cpp
            ${CMAKE_CURRENT_LIST_DIR}/crm_server_process.h)
target_include_directories(test_crm_server PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_crm_server PUBLIC Qt6::Core)
tavro_warnings(test_crm_server)
# Tests that start the server need it built first.
add_dependencies(test_crm_server crm-server)
