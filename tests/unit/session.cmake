# The session store and its token protection. The store's own tests bring up a private session
# bus with an unlocked gnome-keyring (dbus-daemon, gnome-keyring-daemon), so they need no desktop.
find_package(Qt6 REQUIRED COMPONENTS DBus)

tavro_add_qtest(NAME session_service_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_service_tests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/private_secret_service.cpp
          ${CMAKE_CURRENT_LIST_DIR}/private_secret_service.h
          ${CMAKE_CURRENT_LIST_DIR}/session_test_files.h
  LIBS app_session Qt6::DBus
  LABELS unit
  TIMEOUT 180)

tavro_add_qtest(NAME token_protection_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/token_protection_tests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/session_test_files.h
  LIBS app_session Qt6::Network
  LABELS unit
  TIMEOUT 120)
