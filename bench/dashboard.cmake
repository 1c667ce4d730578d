# The dashboard's periodic self-test against a responsive window: the longest event-loop gap while
# it runs, against an empty window measured by the same driver in the same run
# (bench/dashboard_bench.sh).
add_executable(bench_dashboard ${CMAKE_CURRENT_LIST_DIR}/dashboard_bench.cpp)
target_link_libraries(bench_dashboard PRIVATE app_main)
tavro_warnings(bench_dashboard)
