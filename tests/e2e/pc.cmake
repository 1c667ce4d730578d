# pc and crm-server together in a real X window (Xvfb), driven with xdotool.
add_test(NAME e2e_pc_smoke COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/pc_smoke.sh)
set_tests_properties(e2e_pc_smoke PROPERTIES LABELS e2e TIMEOUT 120
  ENVIRONMENT "TAVRO_BUILD_DIR=${CMAKE_BINARY_DIR}")
