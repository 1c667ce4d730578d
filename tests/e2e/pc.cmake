# pc and crm-server together in a real X window (Xvfb), driven with xdotool.
add_test(NAME e2e_pc_smoke COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/pc_smoke.sh)
# Nothing links the test script: make sure ctest finds what it runs built.
add_custom_target(e2e_pc_smoke_deps ALL DEPENDS pc crm-server x11_close_window)
set_tests_properties(e2e_pc_smoke PROPERTIES LABELS e2e TIMEOUT 120
  ENVIRONMENT "TAVRO_BUILD_DIR=${CMAKE_BINARY_DIR}")
