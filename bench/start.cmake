add_executable(bench_minimal_window ${CMAKE_CURRENT_LIST_DIR}/minimal_window.cpp
               ${PROJECT_SOURCE_DIR}/host/bench_probe.cpp)
target_include_directories(bench_minimal_window PRIVATE ${PROJECT_SOURCE_DIR}/host)
target_link_libraries(bench_minimal_window PRIVATE Qt6::Widgets)
add_executable(bench_start ${CMAKE_CURRENT_LIST_DIR}/start_bench.cpp)
target_link_libraries(bench_start PRIVATE Qt6::Core)
