# The messages screen and the notification centre with long lists: first screen and scroll frames of
# 10,000 threads, a 2,000-message conversation, a 100 KB message and a 10,000-entry feed, against the
# same screens with 50 entries in the same run (bench/feeds_screens_bench.sh).
add_executable(bench_feeds_screens ${CMAKE_CURRENT_LIST_DIR}/feeds_screens_bench.cpp)
target_link_libraries(bench_feeds_screens PRIVATE app_main test_scripted_server)
tavro_warnings(bench_feeds_screens)
