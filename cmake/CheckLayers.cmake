# The house's floors: each folder of Sources may include only itself and the
# folders listed for it, so that no include climbs back up (docs/layers.md draws
# the map). Run at configure time and by ctest (cmake -DROOT=<repo> -P this file).
# Includes that name no folder of Sources (system and SDK headers) are not checked.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()
if(NOT ROOT)
  set(ROOT ${PROJECT_SOURCE_DIR})
endif()

# unit | units it may include (a unit is a folder; Audio/Params holds its Converters)
set(ZUN_LAYERS
  "Platform|"
  "FFT|"
  "Core|Platform"
  "Startup|Core Platform FFT"
  "Other|Core Platform"
  "Other/Graphics|Other Core Platform"
  "Other/Wave|Other Core Platform"
  "Audio/Runtime|Core Platform"
  "Audio/Params|Audio/Runtime Core Platform"
  "Audio/KORVA|Audio/Runtime Core Platform FFT"
  "Audio/Filters|Audio/KORVA Audio/Runtime Core Platform FFT"
  "Audio/Processes|Audio/Filters Audio/KORVA Audio/Params Audio/Runtime Core Platform FFT"
  "Audio/Graph|Audio/Processes Audio/Filters Audio/KORVA Audio/Params Audio/Runtime Core Platform FFT"
  "Audio/Viz|Audio/Graph Audio/Processes Audio/Filters Audio/KORVA Audio/Params Audio/Runtime Core Platform FFT"
  "Other/Messages|Audio/Viz Audio/Params Audio/Runtime Core Platform"
  "UI|UI Other/Messages Other/Graphics Other Core Platform"
  "Audio/Plugin|UI Other/Messages Audio/Viz Audio/Graph Audio/Processes Audio/Filters Audio/KORVA Audio/Params Audio/Runtime Other/Graphics Other Core Platform FFT"
  "Audio/VST|Audio/Plugin UI Other/Messages Audio/Viz Audio/Graph Audio/Processes Audio/Filters Audio/KORVA Audio/Params Audio/Runtime Other/Graphics Other Startup Core Platform FFT"
)
# The editor reaches the audio side through the message client alone: not the
# base side, which serves the instance.
set(ZUN_UI_FORBIDDEN_HEADERS
  "Other/Messages/CAudioInterfaceBase.h"
  "Other/Messages/CParamInterfaceBase.h"
  "Other/Messages/MessageCreators.h")
# The audio headers the editor may include: the records that are the bodies of
# the messages it reads and holds. The visualisation frame of "viz-data"; the
# parameter information of "update-param-info" with the converters it names and
# the value store the parameter bridges keep their copy in.
set(ZUN_UI_AUDIO_HEADERS
  "Audio/Runtime/CAudioVizData.h"
  "Audio/Params/CAudioParamInfo.h"
  "Audio/Params/CAudioParamConverter.h"
  "Audio/Params/CAudioParamStorage.h")
# The preset and bank records, the bodies of "registry-data" and "activate-preset",
# which the preset controls hold, edit and keep in files and app-data items.
list(APPEND ZUN_UI_AUDIO_HEADERS
  "Audio/Params/CAudioPreset.h"
  "Audio/Params/CAudioPresetBank.h")
# The filter generators of the shared tree, which the response model runs to draw
# what the filters do (stateless; generate is safe off the audio thread).
list(APPEND ZUN_UI_AUDIO_HEADERS
  "Audio/Filters/CAudioFilterGen.h"
  "Audio/Filters/CAudioFilterGenArray.h")
list(APPEND ZUN_UI_AUDIO_HEADERS
  "Audio/KORVA/CFFTObject.h"
  "Audio/Processes/CModSpectrumModule.h"
  "FFT/FFT.h"
  "Other/Wave/CWaveFile.h")

# The editor's folders, lowest first: each may include the ones before it.
set(ZUN_UI_FLOORS
  UI/Layout UI/Resources UI/Views UI/Params UI/Windows UI/Lists UI/Colours UI/Text
  UI/Controls/Panels UI/Controls/Buttons UI/Controls/Selectors UI/Controls/Analysis
  UI/Controls/Values UI/Controls/CurveEditor UI/Controls/Readouts UI/Presets
  UI/Controls/ColourPicker)

function(zun_layer_unit path out)
  string(REGEX MATCH "^(Audio/[A-Za-z]+|Other/[A-Za-z]+|UI/Controls/[A-Za-z]+|UI/[A-Za-z]+|[A-Za-z]+)/" m "${path}")
  set(unit "${CMAKE_MATCH_1}")
  if(unit MATCHES "^UI/")
    if(NOT unit IN_LIST ZUN_UI_FLOORS)
      set(unit UI)
    endif()
  elseif(NOT IS_DIRECTORY "${ROOT}/Sources/${unit}")
    string(REGEX MATCH "^[A-Za-z]+" unit "${path}")
  endif()
  set(${out} "${unit}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE zun_layer_files RELATIVE "${ROOT}/Sources" "${ROOT}/Sources/*.h" "${ROOT}/Sources/*.cpp")
set(zun_layer_faults "")
foreach(file ${zun_layer_files})
  zun_layer_unit("${file}" unit)
  # An editor folder keeps the editor's row and adds the editor folders below it.
  set(row_unit "${unit}")
  set(lower_ui "")
  if(unit MATCHES "^UI")
    set(row_unit UI)
    list(FIND ZUN_UI_FLOORS "${unit}" floor)
    if(floor GREATER 0)
      list(SUBLIST ZUN_UI_FLOORS 0 ${floor} lower_ui)
    endif()
  endif()
  set(allowed "")
  foreach(row ${ZUN_LAYERS})
    string(REPLACE "|" ";" cells "${row}")
    list(GET cells 0 name)
    if(name STREQUAL row_unit)
      list(LENGTH cells n)
      if(n GREATER 1)
        list(GET cells 1 allowed)
        string(REPLACE " " ";" allowed "${allowed}")
      endif()
    endif()
  endforeach()
  file(STRINGS "${ROOT}/Sources/${file}" lines REGEX "^#include \"[^\"]+\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" inc "${line}")
    if(NOT EXISTS "${ROOT}/Sources/${inc}")
      continue()
    endif()
    zun_layer_unit("${inc}" target)
    set(target_row "${target}")
    if(target MATCHES "^UI")
      set(target_row UI)
    endif()
    if(row_unit STREQUAL "UI" AND inc IN_LIST ZUN_UI_AUDIO_HEADERS)
      continue()
    elseif(row_unit STREQUAL "UI" AND target_row STREQUAL "UI")
      if(NOT target STREQUAL unit AND NOT target IN_LIST lower_ui)
        list(APPEND zun_layer_faults "Sources/${file} (${unit}) includes ${inc} (${target}, a floor above)")
      endif()
    elseif(NOT target_row STREQUAL row_unit AND NOT target_row IN_LIST allowed)
      list(APPEND zun_layer_faults "Sources/${file} (${unit}) includes ${inc} (${target})")
    endif()
    if(row_unit STREQUAL "UI" AND inc IN_LIST ZUN_UI_FORBIDDEN_HEADERS)
      list(APPEND zun_layer_faults "Sources/${file} (UI) includes the message base ${inc}")
    endif()
  endforeach()
endforeach()
if(zun_layer_faults)
  string(REPLACE ";" "\n  " text "${zun_layer_faults}")
  message(FATAL_ERROR "Includes that break the layer map (docs/layers.md):\n  ${text}")
endif()
