# phone-sim: a USB detection through Debian's adb and an AT command round trip on the hands-free
# pty, each against a floor measured in the same run (bench/phone_sim_bench.sh).
add_executable(bench_phone_sim ${CMAKE_CURRENT_LIST_DIR}/phone_sim_bench.cpp)
target_link_libraries(bench_phone_sim PRIVATE app_core phone_sim_fixture)
tavro_warnings(bench_phone_sim)
