# Plants includes and links in a small tree and runs the layer check on it: each case must
# pass or fail as its row says, so that a check that stopped seeing a floor fails
# here. Run by ctest: cmake -DROOT=<repo> -DWORK=<scratch folder> -P this file.
cmake_minimum_required(VERSION 3.25)

# Includes. case name | file that includes | header it includes | the directive
# ("" for the plain quoted one; @ stands for the header's name) | expected
set(cases
  "ui-down|UI/Controls/Values/A.h|UI/Layout/B.h||pass"
  "ui-same|UI/Controls/Values/A.h|UI/Controls/Values/B.h||pass"
  "ui-up|UI/Layout/A.h|UI/Controls/Values/B.h||fail"
  "ui-sideways-up|UI/Controls/Analysis/A.h|UI/Presets/B.h||fail"
  "ui-to-message-client|UI/Params/A.h|Messages/B.h||pass"
  "ui-to-audio|UI/Views/A.h|Audio/Graph/B.h||fail"
  "ui-to-plugin|UI/Views/A.h|Plugin/B.h||fail"
  "core-to-ui|Core/A.h|UI/Views/B.h||fail"
  "plugin-to-ui|Plugin/A.h|UI/Presets/B.h||pass"
  "binding-to-core|Plugin/VST/A.h|Plugin/B.h||pass"
  "indented|Core/A.h|UI/Views/B.h|  #  include \"@\"|fail"
  "tabbed|Core/A.h|UI/Views/B.h|#\tinclude\t\"@\"|fail"
  "angled|Core/A.h|UI/Views/B.h|#include <@>|fail"
  "angled-down|UI/Views/A.h|Core/B.h|#include <@>|pass"
  "relative-up|Core/Text/A.h|UI/Views/B.h|#include \"../../UI/Views/B.h\"|fail"
  "relative-down|UI/Views/A.h|Core/B.h|#include \"../../Core/B.h\"|pass"
  "relative-same|Core/Text/A.h|Core/Text/B.h|#include \"B.h\"|pass"
  "no-folder-prefix|UI/Layout/A.h|UI/Layout/Sub/B.h|#include \"Sub/B.h\"|pass"
  "subfolder-of-own-folder|Plugin/A.h|Plugin/VST/B.h|#include \"VST/B.h\"|fail"
  "in-if-block|Core/A.h|UI/Views/B.h|#if 0\n#include \"@\"\n#endif|fail"
  "in-else-block|Core/A.h|UI/Views/B.h|#ifdef X\n#else\n# include <@>\n#endif|fail"
  "include-next|Core/A.h|UI/Views/B.h|#include_next \"@\"|fail"
  "macro|Core/A.h|Core/B.h|#define HEADER \"Core/B.h\"\n#include HEADER|fail"
  "commented-out|Core/A.h|UI/Views/B.h|// #include \"@\"|pass"
  "source-file|Core/A.cpp|UI/Views/B.h||fail"
  "inline-file|Core/A.inl|UI/Views/B.h||fail"
  "ui-message-base|UI/Params/A.h|Messages/CParamInterfaceBase.h||fail")
set(failures "")
# Runs the check on a planted tree; a verdict other than expected joins failures.
function(judge_planted what tree expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${ROOT}/cmake/CheckLayers.cmake
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    set(got pass)
  else()
    set(got fail)
  endif()
  if(NOT got STREQUAL expected)
    list(APPEND failures "${what} should ${expected}, did ${got} ${err}")
    set(failures "${failures}" PARENT_SCOPE)
  endif()
endfunction()
foreach(row ${cases})
  string(REPLACE "|" ";" cells "${row}")
  list(GET cells 0 name)
  list(GET cells 1 from)
  list(GET cells 2 to)
  list(GET cells 3 directive)
  list(GET cells 4 expected)
  if(directive STREQUAL "")
    set(directive "#include \"@\"")
  endif()
  string(REPLACE "@" "${to}" directive "${directive}")
  set(tree "${WORK}/layers-${name}")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/Sources/${to}" "#pragma once\n")
  file(WRITE "${tree}/Sources/${from}" "#pragma once\n${directive}\n")
  judge_planted("${name}: ${from} including ${to}" "${tree}" ${expected})
endforeach()

# Links. case name | build file | its text (~ stands for a line break) | expected
set(link_cases
  "link-down|Core/CMakeLists.txt|zun_library(zun_core SOURCES A.cpp DEPS zun_platform Threads::Threads)|pass"
  "link-external|Platform/CMakeLists.txt|zun_library(zun_platform SOURCES A.cpp DEPS \${CMAKE_DL_LIBS} X11::X11)|pass"
  "link-ui-floor-down|UI/Values/CMakeLists.txt|zun_ui_library(zun_ui_values DEPS zun_ui_panels zun_audio)|pass"
  "link-up|Core/CMakeLists.txt|zun_library(zun_core SOURCES A.cpp DEPS zun_ui_views)|fail"
  "link-up-before-sources|Core/CMakeLists.txt|zun_library(zun_core DEPS zun_platform zun_audio SOURCES A.cpp)|fail"
  "link-up-many-lines|Audio/CMakeLists.txt|add_library(zun_audio_runtime STATIC)~target_link_libraries(zun_audio_runtime~  PUBLIC~    zun_messages_client)|fail"
  "link-ui-floor-up|UI/CMakeLists.txt|zun_ui_library(zun_ui_layout SOURCES A.cpp DEPS zun_ui_presets)|fail"
  "link-ring-same-floor|Other/CMakeLists.txt|zun_library(zun_messages_client DEPS zun_audio_params)~zun_library(zun_messages DEPS zun_messages_client)~target_link_libraries(zun_messages_client PUBLIC zun_messages)|fail"
  "link-unmapped-library|Other/CMakeLists.txt|zun_library(zun_newcomer SOURCES A.cpp DEPS zun_core)|fail"
  "link-variable|Core/CMakeLists.txt|target_link_libraries(zun_core PUBLIC \${libraries})|fail"
  "link-everything|CMakeLists.txt|link_libraries(zun_ui)|fail"
  "link-commented-out|Core/CMakeLists.txt|add_library(zun_core STATIC)~# target_link_libraries(zun_core PUBLIC zun_ui)|pass")
foreach(row ${link_cases})
  string(REPLACE "|" ";" cells "${row}")
  list(GET cells 0 name)
  list(GET cells 1 build)
  list(GET cells 2 text)
  list(GET cells 3 expected)
  string(REPLACE "~" "\n" text "${text}")
  set(tree "${WORK}/layers-${name}")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/Sources/${build}" "${text}\n")
  judge_planted("${name}: ${build}" "${tree}" ${expected})
endforeach()
if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "The layer check misjudged planted includes and links:\n  ${text}")
endif()
