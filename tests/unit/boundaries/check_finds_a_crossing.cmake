# The boundary check itself, against a small views tree with one feature reaching into another and
# a navigation header including a feature: it must fail and name both files.
#
# cmake -DCHECK=<check_feature_includes.cmake> -DWORK=<scratch folder> -P check_finds_a_crossing.cmake
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/views/queue/queue_view.cpp"
  "#include \"views/queue/queue_view.h\"\n#include \"views/navigation/navigator.h\"\n")
file(WRITE "${WORK}/views/queue/queue_view.h" "#pragma once\n#include \"widgets/pill.h\"\n")
file(WRITE "${WORK}/views/navigation/navigator.cpp" "#include \"views/calls/call_dialog.h\"\n")
file(WRITE "${WORK}/views/navigation/navigator.h" "#pragma once\n")
file(WRITE "${WORK}/views/calls/call_dialog.h" "#pragma once\nclass CallDialog : public QDialog {};\n")

execute_process(COMMAND "${CMAKE_COMMAND}" -DVIEWS=${WORK}/views -P "${CHECK}"
  RESULT_VARIABLE clean_result OUTPUT_VARIABLE clean_out ERROR_VARIABLE clean_err)
if(NOT clean_result EQUAL 0)
  message(FATAL_ERROR "a clean tree was refused:\n${clean_out}${clean_err}")
endif()

file(WRITE "${WORK}/views/leads/leads_view.cpp"
  "#include \"views/leads/leads_view.h\"\n  #  include \"views/calls/call_dialog.h\"\n")
file(WRITE "${WORK}/views/navigation/navigator.h" "#pragma once\n#include \"views/calls/call_dialog.h\"\n")
file(WRITE "${WORK}/views/navigation/page_list.h"
  "#pragma once\nclass CallDialog;\nstruct Pages { CallDialog *open; };\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -DVIEWS=${WORK}/views -P "${CHECK}"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "a crossing went unnoticed:\n${out}${err}")
endif()
foreach(expected "leads/leads_view.cpp" "navigation/navigator.h" "navigation/page_list.h: names CallDialog")
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the crossing in ${expected} was not named:\n${err}")
  endif()
endforeach()
string(FIND "${err}" "navigation/navigator.cpp" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the navigator's own source was refused:\n${err}")
endif()
message(STATUS "the check names every crossing")
