# The Debian packages (packaging/): built with CPack, installed into a scratch root, started.
add_test(NAME e2e_packages COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/packages.sh)
add_custom_target(e2e_packages_deps ALL DEPENDS pc app crm-server)
set_tests_properties(e2e_packages PROPERTIES LABELS e2e TIMEOUT 300
  ENVIRONMENT "TAVRO_BUILD_DIR=${CMAKE_BINARY_DIR}")
