# Telephony bridge: an AT command to a socat pty and a USB detection with a stand-in adb, each
# against a floor measured in the same run (bench/bridge_bench.sh).
add_executable(bench_bridge ${CMAKE_CURRENT_LIST_DIR}/bridge_bench.cpp)
target_link_libraries(bench_bridge PRIVATE app_core stand_in_support)
tavro_warnings(bench_bridge)
