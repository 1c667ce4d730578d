# The client through every page and dialog against crm-server behind a proxy that changes a third
# of the answers; fails on a crash, a sanitizer report or a window that stops turning for 2 s.
tavro_add_qtest(NAME e2e_chaos_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/chaos_test.cpp
                LIBS app_main test_widget_helpers test_crm_server test_stall_watch
                LABELS e2e TIMEOUT 600)
target_include_directories(e2e_chaos_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../widgets
                           ${CMAKE_CURRENT_LIST_DIR}/../support)
add_dependencies(e2e_chaos_test chaos_proxy)
