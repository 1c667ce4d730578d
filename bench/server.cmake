# The floor for the crm-server benchmark (bench/server_bench.sh): the least a Qt HTTP Server can
# do per request, one route answering a constant JSON object.
add_executable(bench_minimal_http_server ${CMAKE_CURRENT_LIST_DIR}/minimal_http_server.cpp)
target_link_libraries(bench_minimal_http_server PRIVATE Qt6::Core Qt6::Network Qt6::HttpServer)
tavro_warnings(bench_minimal_http_server)
