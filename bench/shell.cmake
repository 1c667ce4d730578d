# The signed-in workspace left idle: CPU time and resident memory growth over a minute, against an
# empty window measured by the same driver in the same run (bench/shell_bench.sh).
add_executable(bench_shell ${CMAKE_CURRENT_LIST_DIR}/shell_bench.cpp
               ${PROJECT_SOURCE_DIR}/host/bench_probe.cpp)
target_include_directories(bench_shell PRIVATE ${PROJECT_SOURCE_DIR}/host)
target_link_libraries(bench_shell PRIVATE app_main)
tavro_warnings(bench_shell)
