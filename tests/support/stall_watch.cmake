# The GUI-thread stall detector of the screen and chaos tests.
add_library(test_stall_watch STATIC
  ${CMAKE_CURRENT_LIST_DIR}/stall_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stall_watch.h)
target_include_directories(test_stall_watch PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_stall_watch PUBLIC Qt6::Core)
tavro_warnings(test_stall_watch)
