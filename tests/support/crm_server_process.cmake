# test_crm_server: starts the real crm-server for tests (tests/support/crm_server_process.h).
add_library(test_crm_server STATIC ${CMAKE_CURRENT_LIST_DIR}/crm_server_process.cpp
            ${CMAKE_CURRENT_LIST_DIR}/crm_server_process.h)
target_include_directories(test_crm_server PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_crm_server PUBLIC Qt6::Core)
tavro_warnings(test_crm_server)
# Tests that start the server need it built first.
add_dependencies(test_crm_server crm-server)

# test_companion_phone: phone-sim as an agent's companion phone (companion_phone_process.h).
add_library(test_companion_phone STATIC ${CMAKE_CURRENT_LIST_DIR}/companion_phone_process.cpp
            ${CMAKE_CURRENT_LIST_DIR}/companion_phone_process.h)
target_include_directories(test_companion_phone PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_companion_phone PUBLIC phone_sim_core Qt6::Core)
target_compile_definitions(test_companion_phone PRIVATE PHONE_SIM_PROGRAM="$<TARGET_FILE:phone-sim>")
add_dependencies(test_companion_phone phone-sim)
tavro_warnings(test_companion_phone)
