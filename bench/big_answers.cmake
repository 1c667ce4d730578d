# The largest answers against floors in the same run: a 1 MB lead name in the call dialog, 1 MB
# notes in every history row, the workspace's first frame (bench/big_answers_bench.sh).
add_executable(bench_big_answers ${CMAKE_CURRENT_LIST_DIR}/big_answers_bench.cpp
               ${PROJECT_SOURCE_DIR}/host/bench_probe.cpp)
target_include_directories(bench_big_answers PRIVATE ${PROJECT_SOURCE_DIR}/host)
target_link_libraries(bench_big_answers PRIVATE app_main)
tavro_warnings(bench_big_answers)
