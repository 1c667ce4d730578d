# The leads screen with 10,000 leads: keystroke, first screen and scroll frames against floors
# measured in the same run (bench/leads_bench.sh).
add_executable(bench_leads ${CMAKE_CURRENT_LIST_DIR}/leads_bench.cpp)
target_link_libraries(bench_leads PRIVATE app_main)
tavro_warnings(bench_leads)
