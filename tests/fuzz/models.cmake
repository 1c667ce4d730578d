# libFuzzer targets for the record decoders and the number masking; scripts/fuzz builds and runs them.
if(TAVRO_FUZZ)
  set(TAVRO_MODELS_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)

  # The records once more, instrumented for coverage and the sanitizers; app_models stays as it is.
  file(GLOB TAVRO_MODELS_FUZZ_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/models/*.cpp)
  add_library(app_models_fuzz STATIC ${TAVRO_MODELS_FUZZ_SOURCES})
  target_include_directories(app_models_fuzz PUBLIC ${PROJECT_SOURCE_DIR}/app)
  target_link_libraries(app_models_fuzz PUBLIC Qt6::Core)
  target_compile_options(app_models_fuzz PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

  foreach(name lead_model mask_number mask_numbers_in_text scheduled_call_model message_model)
    add_executable(fuzz_${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp)
    target_link_libraries(fuzz_${name} PRIVATE app_models_fuzz)
    target_compile_options(fuzz_${name} PRIVATE ${TAVRO_MODELS_FUZZ_FLAGS})
    target_link_options(fuzz_${name} PRIVATE ${TAVRO_MODELS_FUZZ_FLAGS})
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    tavro_warnings(fuzz_${name})

    # A short run from the seeds as a CTest check; scripts/fuzz does the long runs.
    set(smoke_corpus ${CMAKE_BINARY_DIR}/fuzz/smoke/fuzz_${name})
    file(MAKE_DIRECTORY ${smoke_corpus})
    add_test(NAME fuzz_${name} COMMAND fuzz_${name} -runs=20000 -seed=1 ${smoke_corpus}
             ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_${name})
    set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endforeach()
endif()
