# The house's floors: each folder of Sources may include only itself and the
# folders listed for it, and each library links only libraries on its floor or
# below with no ring, so that nothing climbs back up (docs/layers.md draws the
# map). Run at configure time and by ctest (cmake -DROOT=<repo> -P this file);
# cmake/CheckLayersPlanted.cmake proves on planted trees that it sees every form.
# Includes that name no file of Sources (system and SDK headers) are not checked.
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
  "Messages|Audio/Viz Audio/Params Audio/Runtime Core Platform"
  "UI|UI Messages Other/Graphics Other Core Platform"
  "Plugin|UI Messages Audio/Viz Audio/Graph Audio/Processes Audio/Filters Audio/KORVA Audio/Params Audio/Runtime Other/Graphics Other Core Platform FFT"
  "Plugin/VST|Plugin UI Messages Audio/Viz Audio/Graph Audio/Processes Audio/Filters Audio/KORVA Audio/Params Audio/Runtime Other/Graphics Other Startup Core Platform FFT"
)
# The editor reaches the audio side through the message client alone: not the
# base side, which serves the instance.
set(ZUN_UI_FORBIDDEN_HEADERS
  "Messages/CAudioInterfaceBase.h"
  "Messages/CParamInterfaceBase.h"
  "Messages/MessageCreators.h")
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
  string(REGEX MATCH "^(Audio/[A-Za-z]+|Other/[A-Za-z]+|Plugin/[A-Za-z]+|UI/Controls/[A-Za-z]+|UI/[A-Za-z]+|[A-Za-z]+)/" m "${path}")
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

# Every file a compiler may read: headers and sources of any ending.
file(GLOB_RECURSE zun_layer_files RELATIVE "${ROOT}/Sources"
  "${ROOT}/Sources/*.h" "${ROOT}/Sources/*.hh" "${ROOT}/Sources/*.hpp" "${ROOT}/Sources/*.hxx"
  "${ROOT}/Sources/*.c" "${ROOT}/Sources/*.cc" "${ROOT}/Sources/*.cpp" "${ROOT}/Sources/*.cxx"
  "${ROOT}/Sources/*.inl" "${ROOT}/Sources/*.inc" "${ROOT}/Sources/*.ipp")
set(zun_layer_faults "")

# The file of Sources an include names, as the compiler finds it: a quoted name
# first beside the including file (so "../X.h" and "Sub/X.h" count), then, like an
# angled one, below Sources (the one include folder of ours). Empty for headers
# outside Sources (system, SDK).
function(zun_layer_resolve file quote inc out)
  set(found "")
  set(candidates "")
  if(quote)
    get_filename_component(dir "${ROOT}/Sources/${file}" DIRECTORY)
    list(APPEND candidates "${dir}/${inc}")
  endif()
  list(APPEND candidates "${ROOT}/Sources/${inc}")
  foreach(candidate ${candidates})
    cmake_path(SET candidate NORMALIZE "${candidate}")
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      cmake_path(IS_PREFIX zun_layer_sources "${candidate}" NORMALIZE inside)
      if(inside)
        file(RELATIVE_PATH found "${ROOT}/Sources" "${candidate}")
      endif()
      break()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
cmake_path(SET zun_layer_sources NORMALIZE "${ROOT}/Sources/")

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
  # Every directive, whatever its spacing and whichever #if it stands in (all
  # branches count: the check does not guess which one builds).
  file(STRINGS "${ROOT}/Sources/${file}" lines REGEX "^[ \t]*#[ \t]*(include|include_next|import)([ \t\"<]|$)")
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*#[ \t]*[a-z_]+[ \t]*\"([^\"]+)\"")
      set(quote TRUE)
    elseif(line MATCHES "^[ \t]*#[ \t]*[a-z_]+[ \t]*<([^>]+)>")
      set(quote FALSE)
    else()
      # A macro's name instead of a file: the check cannot follow it.
      string(STRIP "${line}" line)
      list(APPEND zun_layer_faults "Sources/${file} (${unit}) has an include the check cannot follow: ${line}")
      continue()
    endif()
    set(spelled "${CMAKE_MATCH_1}")
    zun_layer_resolve("${file}" ${quote} "${spelled}" inc)
    if(inc STREQUAL "")
      continue()
    endif()
    zun_layer_unit("${inc}" target)
    set(target_row "${target}")
    if(target MATCHES "^UI")
      set(target_row UI)
    endif()
    if(NOT inc STREQUAL spelled)
      set(inc "${inc} as ${spelled}")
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

# The libraries stand on the same floors (docs/layers.md, the floor number times
# 100; the editor's floors 701 up, lowest first): a library links only libraries on
# its floor or below, and no links run in a ring. Every library made in Sources
# must have its row, so that a new one cannot stand outside the map.
set(ZUN_LIBRARY_FLOORS
  "zun_platform|0" "zun_platform_host|0" "zun_fft|0"
  "zun_core|100"
  "zun_audio_runtime|200" "zun_other|200" "zun_startup|200"
  "zun_audio_params|300"
  "zun_audio|500"
  "zun_messages_client|600" "zun_messages|600"
  "zun_ui|799"
  "zun_audio_core|800" "zun_creators|800"
  "zun_vst|900" "Quorvel|900")
set(zun_floor 701)
foreach(ui_floor ${ZUN_UI_FLOORS})
  string(REGEX REPLACE "^.*/" "" concern "${ui_floor}")
  string(REGEX REPLACE "([a-z])([A-Z])" "\\1_\\2" concern "${concern}")
  string(TOLOWER "${concern}" concern)
  list(APPEND ZUN_LIBRARY_FLOORS "zun_ui_${concern}|${zun_floor}")
  math(EXPR zun_floor "${zun_floor} + 1")
endforeach()
set(zun_libraries "")
foreach(row ${ZUN_LIBRARY_FLOORS})
  string(REPLACE "|" ";" cells "${row}")
  list(GET cells 0 name)
  list(GET cells 1 floor)
  list(APPEND zun_libraries "${name}")
  set(zun_floor_of_${name} "${floor}")
endforeach()

# The commands that make a library or link one, read from the build files as text
# (comments dropped, one command over many lines read whole), so that the check
# runs on a planted tree as well as at configure time.
file(GLOB_RECURSE zun_build_files RELATIVE "${ROOT}/Sources" "${ROOT}/Sources/CMakeLists.txt" "${ROOT}/Sources/*.cmake")
set(zun_made "")
set(zun_link_edges "")
foreach(build ${zun_build_files})
  file(READ "${ROOT}/Sources/${build}" text)
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "(zun_library|zun_ui_library|add_library|zun_vst3_bundle|target_link_libraries|link_libraries)[ \t\n]*\\([^)]*\\)"
    commands "${text}")
  foreach(command ${commands})
    string(REGEX MATCH "^[a-z0-9_]+" verb "${command}")
    string(REGEX REPLACE "^[a-z0-9_]+[ \t\n]*\\(([^)]*)\\)$" "\\1" arguments "${command}")
    string(REGEX REPLACE "[ \t\n]+" ";" arguments "${arguments}")
    list(REMOVE_ITEM arguments "")
    if(verb STREQUAL "link_libraries")
      list(APPEND zun_layer_faults "Sources/${build} links for every target at once (link_libraries): name the target")
      continue()
    endif()
    list(POP_FRONT arguments owner)
    set(links "")
    if(verb STREQUAL "target_link_libraries")
      set(links ${arguments})
    else()
      list(APPEND zun_made "${owner}")
      list(FIND arguments DEPS at)
      if(at GREATER_EQUAL 0)
        math(EXPR at "${at} + 1")
        list(SUBLIST arguments ${at} -1 links)
        list(FIND links SOURCES end)
        if(end GREATER_EQUAL 0)
          list(SUBLIST links 0 ${end} links)
        endif()
      endif()
    endif()
    foreach(link ${links})
      if(link MATCHES "^(PUBLIC|PRIVATE|INTERFACE|LINK_PUBLIC|LINK_PRIVATE|LINK_INTERFACE_LIBRARIES)$"
          OR link MATCHES "^\\$\\{CMAKE_[A-Z_]+\\}$")
        continue()
      elseif(link MATCHES "[$]")
        list(APPEND zun_layer_faults "Sources/${build}: ${owner} links ${link}, which the check cannot follow: name the library")
      elseif(link IN_LIST zun_libraries)
        list(APPEND zun_link_edges "${owner}>${link}")
      endif()
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES zun_made)
foreach(name ${zun_made})
  if(NOT name IN_LIST zun_libraries)
    list(APPEND zun_layer_faults "the library ${name} has no floor in the map (ZUN_LIBRARY_FLOORS in cmake/CheckLayers.cmake)")
  endif()
endforeach()
list(REMOVE_DUPLICATES zun_link_edges)
foreach(edge ${zun_link_edges})
  string(REPLACE ">" ";" ends "${edge}")
  list(GET ends 0 from)
  list(GET ends 1 to)
  set(zun_links_of_${from} ${zun_links_of_${from}} ${to})
  if(NOT from IN_LIST zun_libraries)
    continue()
  endif()
  if(zun_floor_of_${to} GREATER zun_floor_of_${from})
    list(APPEND zun_layer_faults "${from} (floor ${zun_floor_of_${from}}) links ${to} (floor ${zun_floor_of_${to}}, above it)")
  endif()
endforeach()
# A ring: a library that reaches itself through its links.
foreach(start ${zun_libraries})
  set(seen "")
  set(todo ${zun_links_of_${start}})
  while(todo)
    list(POP_FRONT todo next)
    if(next STREQUAL start)
      list(APPEND zun_layer_faults "${start} reaches itself through its links (a ring)")
      break()
    endif()
    if(NOT next IN_LIST seen)
      list(APPEND seen "${next}")
      list(APPEND todo ${zun_links_of_${next}})
    endif()
  endwhile()
endforeach()

if(zun_layer_faults)
  string(REPLACE ";" "\n  " text "${zun_layer_faults}")
  message(FATAL_ERROR "Includes or links that break the layer map (docs/layers.md):\n  ${text}")
endif()
