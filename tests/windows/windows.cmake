# The Win32-only files: built with the MinGW-w64 cross compiler and run under wine64 (skipped,
# with the reason, where wine is absent), and a wrong Win32 signature that must not build.
add_test(NAME windows_win32_cross COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/win32_cross_test.sh)
set_tests_properties(windows_win32_cross PROPERTIES LABELS windows TIMEOUT 900 SKIP_RETURN_CODE 77
  ENVIRONMENT "TAVRO_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAVRO_BUILD_DIR=${CMAKE_BINARY_DIR};TAVRO_QT_HEADERS=${QT6_INSTALL_PREFIX}/${QT6_INSTALL_HEADERS}")
add_test(NAME windows_broken_signature COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/broken_signature_test.sh)
set_tests_properties(windows_broken_signature PROPERTIES LABELS windows TIMEOUT 300
  ENVIRONMENT "TAVRO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
