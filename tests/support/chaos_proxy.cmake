# chaos_proxy: forwards to crm-server and changes a share of its answers, for the chaos test.
add_executable(chaos_proxy ${CMAKE_CURRENT_LIST_DIR}/chaos_proxy_main.cpp
               ${CMAKE_CURRENT_LIST_DIR}/chaos_mutations.cpp ${CMAKE_CURRENT_LIST_DIR}/chaos_proxy.h)
target_include_directories(chaos_proxy PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(chaos_proxy PRIVATE Qt6::Core Qt6::Network)
set_target_properties(chaos_proxy PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
tavro_warnings(chaos_proxy)
