# Contract tests of the CRM server client against the scripted in-process server.
set(TAVRO_API_TEST_LIBS app_api test_scripted_server)

tavro_add_qtest(NAME api_transport_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_transport_test.cpp
  LIBS ${TAVRO_API_TEST_LIBS} LABELS unit TIMEOUT 180)

tavro_add_qtest(NAME api_core_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_core_test.cpp
  LIBS ${TAVRO_API_TEST_LIBS} LABELS unit TIMEOUT 120)
target_compile_definitions(api_core_test PRIVATE TAVRO_DEFAULT_BASE_URL="${TAVRO_DEFAULT_BASE_URL}")

# Sign-in writes the session file through the real store, which seals the token with a key in a
# private gnome-keyring on a private session bus (see private_secret_service.h).
find_package(Qt6 REQUIRED COMPONENTS DBus)
tavro_add_qtest(NAME api_auth_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_auth_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/private_secret_service.cpp
          ${CMAKE_CURRENT_LIST_DIR}/private_secret_service.h
  LIBS ${TAVRO_API_TEST_LIBS} Qt6::DBus LABELS unit TIMEOUT 180)

tavro_add_qtest(NAME api_operations_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_operations_test.cpp ${CMAKE_CURRENT_LIST_DIR}/api_operations.h
  LIBS ${TAVRO_API_TEST_LIBS} LABELS unit TIMEOUT 300)

tavro_add_qtest(NAME api_leads_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_leads_test.cpp
  LIBS ${TAVRO_API_TEST_LIBS} LABELS unit TIMEOUT 120)

tavro_add_qtest(NAME api_calls_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_calls_test.cpp
  LIBS ${TAVRO_API_TEST_LIBS} LABELS unit TIMEOUT 120)

tavro_add_qtest(NAME api_messaging_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_messaging_test.cpp
  LIBS ${TAVRO_API_TEST_LIBS} LABELS unit TIMEOUT 120)

tavro_add_qtest(NAME api_recordings_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_recordings_test.cpp
  LIBS ${TAVRO_API_TEST_LIBS} LABELS unit TIMEOUT 120)
