# Each screen feature reaches the others only through the navigator; the check reads the includes
# of app/views, and a second test proves the check fails on a crossing.
add_test(NAME views_feature_boundaries_test
         COMMAND ${CMAKE_COMMAND} -DVIEWS=${PROJECT_SOURCE_DIR}/app/views
                 -P ${CMAKE_CURRENT_LIST_DIR}/boundaries/check_feature_includes.cmake)
add_test(NAME views_feature_boundaries_check_test
         COMMAND ${CMAKE_COMMAND} -DCHECK=${CMAKE_CURRENT_LIST_DIR}/boundaries/check_feature_includes.cmake
                 -DWORK=${CMAKE_BINARY_DIR}/feature_boundaries_check
                 -P ${CMAKE_CURRENT_LIST_DIR}/boundaries/check_finds_a_crossing.cmake)
set_tests_properties(views_feature_boundaries_test views_feature_boundaries_check_test
                     PROPERTIES LABELS unit TIMEOUT 60)
