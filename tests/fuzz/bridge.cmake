# libFuzzer targets for the telephony bridge's readings of tool output (adb, the phone's shell,
# PowerShell markers, where, bluetoothctl, pactl) and its reductions of numbers and AT commands;
# scripts/fuzz builds and runs them.
if(TAVRO_FUZZ)
  include(${CMAKE_CURRENT_LIST_DIR}/cmake/fuzz_targets.cmake)

  # Only the parsers, instrumented; they need Qt Core alone, so nothing else of app_core comes in.
  tavro_add_fuzz_library(app_bridge_parsers_fuzz
    SOURCES ${PROJECT_SOURCE_DIR}/app/core/bridge/bridge_parsers.cpp
    INCLUDES ${PROJECT_SOURCE_DIR}/app
    LIBS Qt6::Core)

  # Each input is read in several line-end and terminal forms, so the CTest runs are shorter than
  # the records'.
  foreach(name adb_devices adb_shell_output powershell_markers bluetoothctl recording_listing
          dial_input)
    tavro_add_fuzz_target(fuzz_${name}
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp ${CMAKE_CURRENT_LIST_DIR}/bridge_fuzz_support.h
      LIBS app_bridge_parsers_fuzz
      SMOKE_RUNS 5000)
  endforeach()
endif()
