# Self-test: the report and its score, the eight checks against canned probe answers, and the whole
# run against the real crm-server and the Linux back-end with stand-in tools.
tavro_add_qtest(NAME diagnostics_report_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/diagnostics_report_test.cpp
  LIBS app_core
  LABELS unit)
