# Runs a command as a session leader and names whatever it leaves behind; the headless run test
# uses it to prove that Ctrl+C stops everything scripts/run started.
add_executable(reap_orphans ${CMAKE_CURRENT_LIST_DIR}/reap_orphans.cpp)
set_target_properties(reap_orphans PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
tavro_warnings(reap_orphans)
