# A working day through a server outage, against the real crm-server: nothing the agent does is
# lost, nothing arrives twice, everything arrives in order.
tavro_add_qtest(NAME outbox_outage_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/outbox_outage_test.cpp
  LIBS app_main test_widget_helpers test_crm_server Qt6::Sql
  LABELS e2e TIMEOUT 300)
target_include_directories(outbox_outage_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/widgets)

# The client the outage test kills at random points of its send loop.
add_executable(outbox_client ${CMAKE_CURRENT_LIST_DIR}/outbox_client.cpp)
target_link_libraries(outbox_client PRIVATE app_outbox)
set_target_properties(outbox_client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
tavro_warnings(outbox_client)
add_dependencies(outbox_outage_test outbox_client)
