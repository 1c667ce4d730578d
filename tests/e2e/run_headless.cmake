# scripts/run without a display: VNC, sign-in without a keyring prompt, and Ctrl+C stopping all.
add_test(NAME e2e_run_headless COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_headless.sh)
add_custom_target(e2e_run_headless_deps ALL DEPENDS pc crm-server phone-sim reap_orphans)
set_tests_properties(e2e_run_headless PROPERTIES LABELS e2e TIMEOUT 180
  ENVIRONMENT "TAVRO_BUILD_DIR=${CMAKE_BINARY_DIR};TAVRO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
