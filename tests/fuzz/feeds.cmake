# libFuzzer targets for the conversation merge (with the send rules) and the notification feed on
# any server answer; scripts/fuzz builds and runs them.
if(TAVRO_FUZZ)
  include(${CMAKE_CURRENT_LIST_DIR}/cmake/fuzz_targets.cmake)

  # The two rule files, instrumented, over the instrumented records of models.cmake; the rest of
  # app_core (network, keychain, coroutines) stays out.
  tavro_add_fuzz_library(app_feeds_fuzz
    SOURCES ${PROJECT_SOURCE_DIR}/app/core/feeds/thread_merge.cpp
            ${PROJECT_SOURCE_DIR}/app/core/feeds/notification_feed.cpp
    LIBS app_models_fuzz)

  foreach(name thread_merge notification_feed)
    tavro_add_fuzz_target(fuzz_${name}
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp
      LIBS app_feeds_fuzz)
  endforeach()
endif()
