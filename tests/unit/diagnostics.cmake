# Self-test: the report and its score, the eight checks against canned probe answers, and the whole
# run against the real crm-server and the Linux back-end with stand-in tools.
tavro_add_qtest(NAME diagnostics_report_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/diagnostics_report_test.cpp
  LIBS app_diagnostics_report
  LABELS unit)

tavro_add_qtest(NAME diagnostics_checks_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/diagnostics_checks_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/diagnostics_canned_probes.h
  LIBS app_core
  LABELS unit)

tavro_add_qtest(NAME diagnostics_system_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/diagnostics_system_test.cpp
  LIBS app_core test_crm_server stand_in_support
  LABELS unit
  TIMEOUT 120)
