# libFuzzer targets for the conversation merge and the notification feed on any server answer;
# scripts/fuzz builds and runs them.
if(TAVRO_FUZZ)
  set(TAVRO_FEEDS_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)

  # The two rule files, instrumented, over the instrumented records of models.cmake; the rest of
  # app_core (network, keychain, coroutines) stays out.
  add_library(app_feeds_fuzz STATIC ${PROJECT_SOURCE_DIR}/app/core/thread_merge.cpp
              ${PROJECT_SOURCE_DIR}/app/core/notification_feed.cpp)
  target_link_libraries(app_feeds_fuzz PUBLIC app_models_fuzz)
  target_compile_options(app_feeds_fuzz PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

  foreach(name thread_merge notification_feed)
    add_executable(fuzz_${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp)
    target_link_libraries(fuzz_${name} PRIVATE app_feeds_fuzz)
    target_compile_options(fuzz_${name} PRIVATE ${TAVRO_FEEDS_FUZZ_FLAGS})
    target_link_options(fuzz_${name} PRIVATE ${TAVRO_FEEDS_FUZZ_FLAGS})
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    tavro_warnings(fuzz_${name})

    # A short run from the seeds as a CTest check; scripts/fuzz does the long runs.
    set(smoke_corpus ${CMAKE_BINARY_DIR}/fuzz/smoke/fuzz_${name})
    file(MAKE_DIRECTORY ${smoke_corpus})
    add_test(NAME fuzz_${name} COMMAND fuzz_${name} -runs=20000 -seed=1
             -dict=${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.dict ${smoke_corpus}
             ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_${name})
    set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endforeach()
endif()
