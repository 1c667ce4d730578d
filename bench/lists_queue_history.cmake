# The queue and history pages with 10,000 entries against the same pages with 50, measured in the
# same run (bench/lists_queue_history_bench.sh).
add_executable(bench_lists_queue_history ${CMAKE_CURRENT_LIST_DIR}/lists_queue_history_bench.cpp
               ${PROJECT_SOURCE_DIR}/host/bench_probe.cpp)
target_include_directories(bench_lists_queue_history PRIVATE ${PROJECT_SOURCE_DIR}/host)
target_link_libraries(bench_lists_queue_history PRIVATE app_main)
tavro_warnings(bench_lists_queue_history)
