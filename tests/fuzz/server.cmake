# libFuzzer targets for what crm-server reads from clients: request heads, multipart bodies, JSON
# bodies with the lead rules, date texts, and uploaded audio. scripts/fuzz builds and runs them.
if(TAVRO_FUZZ)
  include(${CMAKE_CURRENT_LIST_DIR}/cmake/fuzz_targets.cmake)

  # Only the pure parts of the server, instrumented; crm_server_lib stays as it is.
  tavro_add_fuzz_library(crm_server_fuzz
    SOURCES ${PROJECT_SOURCE_DIR}/server/http/multipart_parser.cpp
            ${PROJECT_SOURCE_DIR}/server/http/request_head.cpp
            ${PROJECT_SOURCE_DIR}/server/http/http_message.cpp
            ${PROJECT_SOURCE_DIR}/server/base/json_fields.cpp
            ${PROJECT_SOURCE_DIR}/server/base/envelope.cpp
            ${PROJECT_SOURCE_DIR}/server/base/date_text.cpp
            ${PROJECT_SOURCE_DIR}/server/domain/lead_input.cpp
            ${PROJECT_SOURCE_DIR}/server/domain/vocabulary.cpp
            ${PROJECT_SOURCE_DIR}/server/domain/audio_format.cpp
    INCLUDES ${PROJECT_SOURCE_DIR}/server
    LIBS Qt6::Core Qt6::Network Qt6::Sql Boost::headers)

  foreach(name server_multipart server_request_body server_audio server_request_head)
    tavro_add_fuzz_target(fuzz_${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp
                          LIBS crm_server_fuzz)
  endforeach()
endif()
