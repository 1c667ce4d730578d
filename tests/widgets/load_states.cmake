# Every list page's failed, refreshed and empty states against scripted answers.
tavro_add_qtest(NAME widgets_load_states_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/load_states_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/leads_probe.h
                LIBS app_main test_widget_helpers test_scripted_server LABELS widgets
                ENV TAVRO_TEST_MODE=1 TIMEOUT 300)

# A screen reader asking every scroll area of every page for children out of range.
tavro_add_qtest(NAME widgets_scroll_area_accessibility_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/scroll_area_accessibility_test.cpp
                LIBS app_main test_widget_helpers test_scripted_server LABELS widgets
                ENV TAVRO_TEST_MODE=1 TIMEOUT 240)

# Answers of any size: ten thousand leads in slices, the workspace's first page at once, rows
# that keep their fields in order, capped badges.
tavro_add_qtest(NAME widgets_big_answers_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/big_answers_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/leads_probe.h
                LIBS app_main test_widget_helpers test_scripted_server test_stall_watch
                LABELS widgets ENV TAVRO_TEST_MODE=1 TIMEOUT 300)
