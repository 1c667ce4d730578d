# What the kit gives keyboard and screen-reader users on every screen.
tavro_add_qtest(NAME widgets_accessibility_kit_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/accessibility_kit_test.cpp
                LIBS app_main test_widget_helpers LABELS widgets TIMEOUT 120)
