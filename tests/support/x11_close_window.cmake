# Closes an X window as a window manager would; the end-to-end test of pc uses it under Xvfb.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(x11_close_window ${CMAKE_CURRENT_LIST_DIR}/x11_close_window.cpp)
target_link_libraries(x11_close_window PRIVATE PkgConfig::XCB)
set_target_properties(x11_close_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
tavro_warnings(x11_close_window)
