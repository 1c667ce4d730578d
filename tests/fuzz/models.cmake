# libFuzzer targets for the record decoders and the number masking; scripts/fuzz builds and runs them.
if(TAVRO_FUZZ)
  include(${CMAKE_CURRENT_LIST_DIR}/cmake/fuzz_targets.cmake)

  # The records once more, instrumented for coverage and the sanitizers; app_models stays as it is.
  file(GLOB TAVRO_MODELS_FUZZ_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/models/*.cpp)
  tavro_add_fuzz_library(app_models_fuzz SOURCES ${TAVRO_MODELS_FUZZ_SOURCES}
                         INCLUDES ${PROJECT_SOURCE_DIR}/app LIBS Qt6::Core)

  foreach(name lead_model mask_number mask_numbers_in_text scheduled_call_model message_model)
    tavro_add_fuzz_target(fuzz_${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp
                          LIBS app_models_fuzz)
  endforeach()
endif()
