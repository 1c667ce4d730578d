# The client through Debian's nginx with TLS from a private authority, to the real crm-server.
find_package(Qt6 REQUIRED COMPONENTS DBus)
tavro_add_qtest(NAME e2e_proxy_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/proxy_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../unit/private_secret_service.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../unit/private_secret_service.h
  LIBS app_core test_crm_server test_scripted_server test_nginx Qt6::DBus
  LABELS e2e TIMEOUT 180)
