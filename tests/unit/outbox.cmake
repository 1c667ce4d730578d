# The outbox: its SQLite file, its rules and its sending against the scripted server.
tavro_add_qtest(NAME outbox_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/outbox_test.cpp
  LIBS app_outbox test_scripted_server LABELS unit TIMEOUT 180)

# ApiService's writes through the outbox; the notification centre hears late refusals.
tavro_add_qtest(NAME api_outbox_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_outbox_test.cpp
  LIBS app_api app_bridge app_feeds test_scripted_server LABELS unit TIMEOUT 180
  ENV TAVRO_TEST_MODE=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus)
