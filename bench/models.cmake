# Number masking over a large text against one plain pass of the same pattern (bench/models_bench.sh).
add_executable(bench_models ${CMAKE_CURRENT_LIST_DIR}/models_bench.cpp)
target_link_libraries(bench_models PRIVATE app_models)
tavro_warnings(bench_models)
