# test_nginx: Debian's nginx as a reverse proxy in a folder of its own (nginx_process.h).
add_library(test_nginx STATIC ${CMAKE_CURRENT_LIST_DIR}/nginx_process.cpp
            ${CMAKE_CURRENT_LIST_DIR}/nginx_process.h)
target_include_directories(test_nginx PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_nginx PUBLIC Qt6::Core Qt6::Network)
tavro_warnings(test_nginx)
