# The CRM server client against the real crm-server (plain and TLS), with a private keyring for
# the session file.
find_package(Qt6 REQUIRED COMPONENTS DBus)
tavro_add_qtest(NAME api_server_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_server_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../unit/private_secret_service.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../unit/private_secret_service.h
  LIBS app_core test_crm_server test_scripted_server Qt6::DBus
  LABELS e2e TIMEOUT 300)
