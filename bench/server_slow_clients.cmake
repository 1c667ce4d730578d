# The slow-client load on crm-server (bench/server_slow_clients_bench.sh): plain POSIX sockets, no Qt.
add_executable(bench_slow_clients ${CMAKE_CURRENT_LIST_DIR}/slow_clients.cpp)
tavro_warnings(bench_slow_clients)
set_target_properties(bench_slow_clients PROPERTIES AUTOMOC OFF)
