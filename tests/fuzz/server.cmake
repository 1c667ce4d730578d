# libFuzzer targets for what crm-server reads from clients: multipart bodies, JSON bodies with the
# lead rules, date texts, and uploaded audio. scripts/fuzz builds and runs them.
if(TAVRO_FUZZ)
  set(TAVRO_SERVER_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  # Only the pure parts of the server, instrumented; crm_server_lib stays as it is.
  add_library(crm_server_fuzz STATIC
    ${PROJECT_SOURCE_DIR}/server/http/multipart_parser.cpp
    ${PROJECT_SOURCE_DIR}/server/http/json_fields.cpp
    ${PROJECT_SOURCE_DIR}/server/http/envelope.cpp
    ${PROJECT_SOURCE_DIR}/server/http/date_text.cpp
    ${PROJECT_SOURCE_DIR}/server/domain/lead_input.cpp
    ${PROJECT_SOURCE_DIR}/server/domain/vocabulary.cpp
    ${PROJECT_SOURCE_DIR}/server/domain/audio_format.cpp)
  target_include_directories(crm_server_fuzz PUBLIC ${PROJECT_SOURCE_DIR}/server)
  target_link_libraries(crm_server_fuzz PUBLIC Qt6::Core Qt6::Sql Qt6::HttpServer)
  target_compile_options(crm_server_fuzz PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

  foreach(name server_multipart server_request_body server_audio)
    add_executable(fuzz_${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp)
    target_link_libraries(fuzz_${name} PRIVATE crm_server_fuzz)
    target_compile_options(fuzz_${name} PRIVATE ${TAVRO_SERVER_FUZZ_FLAGS})
    target_link_options(fuzz_${name} PRIVATE ${TAVRO_SERVER_FUZZ_FLAGS})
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
