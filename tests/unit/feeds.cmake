# Conversation threads and the notification feed: the pure merge and feed rules, then the two
# services against a scripted server.
tavro_add_qtest(NAME thread_merge_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thread_merge_test.cpp
  LIBS app_feed_rules
  LABELS unit)

tavro_add_qtest(NAME notification_feed_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/notification_feed_test.cpp
  LIBS app_feed_rules
  LABELS unit)

tavro_add_qtest(NAME messaging_service_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/messaging_service_test.cpp
  LIBS app_feeds test_scripted_server
  LABELS unit)

tavro_add_qtest(NAME notification_service_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/notification_service_test.cpp
  LIBS app_feeds test_scripted_server
  LABELS unit
  ENV TAVRO_TEST_MODE=1)

# The real crm-server with its demo data.
tavro_add_qtest(NAME feeds_crm_server_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/feeds_crm_server_test.cpp
  LIBS app_core test_crm_server
  LABELS unit
  ENV TAVRO_TEST_MODE=1
  TIMEOUT 120)
