# The outbox: its SQLite file, its rules and its sending against the scripted server.
tavro_add_qtest(NAME outbox_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/outbox_test.cpp
  LIBS app_outbox test_scripted_server LABELS unit TIMEOUT 180)
