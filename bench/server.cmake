# The floor for the crm-server benchmarks (bench/server_bench.sh): one route answering a constant
# JSON object on crm-server's own HTTP stack and worker pool.
add_executable(bench_server_bare_route ${CMAKE_CURRENT_LIST_DIR}/server_bare_route.cpp)
target_link_libraries(bench_server_bare_route PRIVATE crm_server_lib)
tavro_warnings(bench_server_bare_route)
