# The active call dialog: first frame against an empty overlay dialog, and memory over ten minutes of
# status polls (bench/call_dialog_bench.sh).
add_executable(bench_call_dialog ${CMAKE_CURRENT_LIST_DIR}/call_dialog_bench.cpp
               ${PROJECT_SOURCE_DIR}/host/bench_probe.cpp)
target_include_directories(bench_call_dialog PRIVATE ${PROJECT_SOURCE_DIR}/host)
target_link_libraries(bench_call_dialog PRIVATE app_main)
tavro_warnings(bench_call_dialog)
