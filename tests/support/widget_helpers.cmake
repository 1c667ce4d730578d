# Helpers for the screen tests: pictures under <build>/screenshots, widgets by name, waiting.
add_library(test_widget_helpers STATIC
  ${CMAKE_CURRENT_LIST_DIR}/widget_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widget_helpers.h)
target_include_directories(test_widget_helpers PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_widget_helpers PUBLIC app_main Qt6::Widgets Qt6::Test)
tavro_warnings(test_widget_helpers)
