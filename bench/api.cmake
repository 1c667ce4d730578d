# ApiService::ping against a bare QNetworkAccessManager GET of the same crm-server route
# (bench/api_bench.sh).
add_executable(bench_api ${CMAKE_CURRENT_LIST_DIR}/api_bench.cpp)
target_link_libraries(bench_api PRIVATE app_core)
tavro_warnings(bench_api)
