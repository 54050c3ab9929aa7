# Plants includes in a small tree and runs the layer check on it: each case must
# pass or fail as its row says, so that a check that stopped seeing a floor fails
# here. Run by ctest: cmake -DROOT=<repo> -DWORK=<scratch folder> -P this file.
cmake_minimum_required(VERSION 3.25)

# case name | file that includes | header it includes | expected (pass/fail)
set(cases
  "ui-down|UI/Controls/Values/A.h|UI/Layout/B.h|pass"
  "ui-same|UI/Controls/Values/A.h|UI/Controls/Values/B.h|pass"
  "ui-up|UI/Layout/A.h|UI/Controls/Values/B.h|fail"
  "ui-sideways-up|UI/Controls/Analysis/A.h|UI/Presets/B.h|fail"
  "ui-to-message-client|UI/Params/A.h|Other/Messages/B.h|pass"
  "ui-to-audio|UI/Views/A.h|Audio/Plugin/B.h|fail"
  "core-to-ui|Core/A.h|UI/Views/B.h|fail"
  "plugin-to-ui|Audio/Plugin/A.h|UI/Presets/B.h|pass")
set(failures "")
foreach(row ${cases})
  string(REPLACE "|" ";" cells "${row}")
  list(GET cells 0 name)
  list(GET cells 1 from)
  list(GET cells 2 to)
  list(GET cells 3 expected)
  set(tree "${WORK}/layers-${name}")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/Sources/${to}" "#pragma once\n")
  file(WRITE "${tree}/Sources/${from}" "#pragma once\n#include \"${to}\"\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${ROOT}/cmake/CheckLayers.cmake
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    set(got pass)
  else()
    set(got fail)
  endif()
  if(NOT got STREQUAL expected)
    list(APPEND failures "${name}: ${from} including ${to} should ${expected}, did ${got} ${err}")
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "The layer check misjudged planted includes:\n  ${text}")
endif()
