# Stand-ins for the outside tools of the telephony bridge, and the fixture that installs them.
add_executable(stand_in_tool ${CMAKE_CURRENT_LIST_DIR}/stand_in_tool.cpp)
set_target_properties(stand_in_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/stand_in)
tavro_warnings(stand_in_tool)

add_library(stand_in_support STATIC ${CMAKE_CURRENT_LIST_DIR}/stand_in_tools.cpp
            ${CMAKE_CURRENT_LIST_DIR}/stand_in_tools.h)
target_include_directories(stand_in_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(stand_in_support PUBLIC Qt6::Core)
target_compile_definitions(stand_in_support PRIVATE
                           TAVRO_STAND_IN_TOOL="$<TARGET_FILE:stand_in_tool>")
add_dependencies(stand_in_support stand_in_tool)
tavro_warnings(stand_in_support)
