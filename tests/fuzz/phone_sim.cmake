# libFuzzer targets for phone-sim's readers of what a desktop sends it: adb messages and the
# framings inside its streams, AT command lines, and shell command lines; and both ends of the
# companion link. scripts/fuzz runs them.
if(TAVRO_FUZZ)
  include(${CMAKE_CURRENT_LIST_DIR}/cmake/fuzz_targets.cmake)

  tavro_add_fuzz_library(phone_sim_protocol_fuzz
    SOURCES ${PROJECT_SOURCE_DIR}/phone-sim/protocol/adb_message.cpp
            ${PROJECT_SOURCE_DIR}/phone-sim/protocol/at_command.cpp
            ${PROJECT_SOURCE_DIR}/phone-sim/shell/shell_syntax.cpp
    INCLUDES ${PROJECT_SOURCE_DIR}/phone-sim
    LIBS Qt6::Core)

  foreach(name phone_sim_adb phone_sim_at phone_sim_shell)
    tavro_add_fuzz_target(fuzz_${name}
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp ${CMAKE_CURRENT_LIST_DIR}/models_fuzz_support.h
      LIBS phone_sim_protocol_fuzz)
  endforeach()

  # The companion link, read at both ends (the server's reports reader and the phone's commands).
  tavro_add_fuzz_library(companion_link_fuzz
    SOURCES ${PROJECT_SOURCE_DIR}/phone-sim/protocol/companion_command.cpp
            ${PROJECT_SOURCE_DIR}/server/relay/companion_protocol.cpp
            ${PROJECT_SOURCE_DIR}/server/base/json_writer.cpp
    INCLUDES ${PROJECT_SOURCE_DIR}/phone-sim ${PROJECT_SOURCE_DIR}/server
    LIBS Qt6::Core)
  tavro_add_fuzz_target(fuzz_companion_link
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_companion_link.cpp ${CMAKE_CURRENT_LIST_DIR}/models_fuzz_support.h
    LIBS companion_link_fuzz)
endif()
