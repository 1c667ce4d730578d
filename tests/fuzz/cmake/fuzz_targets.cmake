# Helpers for the fuzz fragments: an instrumented copy of the sources under test, and a libFuzzer
# target with its short CTest run from the seeds (scripts/fuzz does the long runs). Kept out of the
# fragment folder itself so that it is only read by the fragments that include it.
include_guard(GLOBAL)

set(TAVRO_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)

# tavro_add_fuzz_library(name SOURCES a.cpp ... INCLUDES dir ... LIBS x ...)
function(tavro_add_fuzz_library name)
  cmake_parse_arguments(F "" "" "SOURCES;INCLUDES;LIBS" ${ARGN})
  add_library(${name} STATIC ${F_SOURCES})
  target_include_directories(${name} PUBLIC ${F_INCLUDES})
  target_link_libraries(${name} PUBLIC ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link ${TAVRO_FUZZ_SANITIZERS})
endfunction()

# tavro_add_fuzz_target(fuzz_name SOURCES a.cpp ... LIBS x ... [SMOKE_RUNS n])
# Seeds come from corpus/<fuzz_name> and the dictionary from <fuzz_name>.dict beside the fragment.
function(tavro_add_fuzz_target name)
  cmake_parse_arguments(F "" "SMOKE_RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SMOKE_RUNS)
    set(F_SMOKE_RUNS 20000)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${TAVRO_FUZZ_SANITIZERS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer ${TAVRO_FUZZ_SANITIZERS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  tavro_warnings(${name})

  set(smoke_corpus ${CMAKE_BINARY_DIR}/fuzz/smoke/${name})
  file(MAKE_DIRECTORY ${smoke_corpus})
  set(dict)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${name}.dict)
    set(dict -dict=${CMAKE_CURRENT_LIST_DIR}/${name}.dict)
  endif()
  add_test(NAME ${name} COMMAND ${name} -runs=${F_SMOKE_RUNS} -seed=1 ${dict} ${smoke_corpus}
           ${CMAKE_CURRENT_LIST_DIR}/corpus/${name})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
