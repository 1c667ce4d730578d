# libFuzzer targets for the telephony bridge's readings of tool output (adb, the phone's shell,
# PowerShell markers, where, bluetoothctl, pactl) and its reductions of numbers and AT commands;
# scripts/fuzz builds and runs them.
if(TAVRO_FUZZ)
  set(TAVRO_BRIDGE_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)

  # Only the parsers, instrumented; they need Qt Core alone, so nothing else of app_core comes in.
  add_library(app_bridge_parsers_fuzz STATIC ${PROJECT_SOURCE_DIR}/app/core/bridge_parsers.cpp)
  target_include_directories(app_bridge_parsers_fuzz PUBLIC ${PROJECT_SOURCE_DIR}/app)
  target_link_libraries(app_bridge_parsers_fuzz PUBLIC Qt6::Core)
  target_compile_options(app_bridge_parsers_fuzz PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

  foreach(name adb_devices adb_shell_output powershell_markers bluetoothctl recording_listing
          dial_input)
    add_executable(fuzz_${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/bridge_fuzz_support.h)
    target_link_libraries(fuzz_${name} PRIVATE app_bridge_parsers_fuzz)
    target_compile_options(fuzz_${name} PRIVATE ${TAVRO_BRIDGE_FUZZ_FLAGS})
    target_link_options(fuzz_${name} PRIVATE ${TAVRO_BRIDGE_FUZZ_FLAGS})
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    tavro_warnings(fuzz_${name})

    # A short run from the seeds as a CTest check; scripts/fuzz does the long runs. Each input is
    # read in several line-end and terminal forms, so fewer runs take as long as the records'.
    set(smoke_corpus ${CMAKE_BINARY_DIR}/fuzz/smoke/fuzz_${name})
    file(MAKE_DIRECTORY ${smoke_corpus})
    set(smoke_dict)
    if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.dict)
      set(smoke_dict -dict=${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.dict)
    endif()
    add_test(NAME fuzz_${name} COMMAND fuzz_${name} -runs=5000 -seed=1 ${smoke_dict}
             ${smoke_corpus} ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_${name})
    set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endforeach()
endif()
