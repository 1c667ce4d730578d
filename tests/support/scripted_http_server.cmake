# In-process HTTP server with scripted answers, used by the API contract tests.
add_library(test_scripted_server STATIC
  ${CMAKE_CURRENT_LIST_DIR}/scripted_http_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripted_http_server.h
  ${CMAKE_CURRENT_LIST_DIR}/test_certificates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_certificates.h)
target_include_directories(test_scripted_server PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_scripted_server PUBLIC Qt6::Core Qt6::Network Qt6::Test)
tavro_warnings(test_scripted_server)
