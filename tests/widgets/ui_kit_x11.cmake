# The overlay dialog's Escape rule in a real X window: Xvfb started by the test, keys by xdotool.
tavro_add_qtest(NAME widgets_ui_kit_x11_escape_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_kit_x11_escape_test.cpp
                LIBS app_main LABELS widgets ENV QT_QPA_PLATFORM=xcb TIMEOUT 120)
