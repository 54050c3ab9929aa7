# Plants pages that name things in a small scratch folder and runs the docs'
# name check (scripts/check-doc-names.py) on each against the real tree: each
# page must pass or fail as its row says, so that a check that stopped seeing a
# kind of name fails here. Run by ctest:
# cmake -DROOT=<repo> -DWORK=<scratch folder> -DPYTHON=<python3> -DSDK=<VST3 SDK> -P this file.
cmake_minimum_required(VERSION 3.25)

# case name | the page's text | a name given as gone ("" for none) | expected
set(cases
  "real-names|`CAudioWrapper::setParamNormalized` → `CAudioExtParam::setNormalizedFromAudio` (`Sources/Audio/Params/CAudioExtParam.*`, `CAudioParamCollector::bindingLock`), **\"update-param\"** to `ui.gain-bridge` through `other:param-interface-client-connector-uni` (`timer-tag=\"update-timer\"`)||pass"
  "inherited-from-the-sdk|`SingleComponentEffect::setParamNormalized` and `IComponentHandler::beginEdit`||pass"
  "inherited-from-ours|`CAudioInterfaceClient::changeParam`||pass"
  "renamed-member|`CAudioWrapper::setParamNormalised`||fail"
  "member-of-another-class|`CAudioExtParam::takePendingChanges`||fail"
  "class-gone|`CAudioWrapperVST3Parameter::changed`||fail"
  "plain-name-gone|`onHostParamEvents` runs||fail"
  "sdk-member-misspelt|`SingleComponentEffect::setParamNormalised`||fail"
  "file-gone|`Sources/Plugin/CAudioWrapperGone.cpp`||fail"
  "file-by-name-gone|`CAudioWrapperGone.*`||fail"
  "attribute-on-the-wrong-element|(`other:param-interface-client-connector-uni`, `fps=\"30\"` in `UserInterface.xml`)||fail"
  "attribute-nowhere|`ext-id=\"5000\"`||fail"
  "tag-gone|`ui:no-such-timer`||fail"
  "message-gone|**\"update-params\"**||fail"
  "argument-gone|arguments \"element-offsets\"||fail"
  "object-gone|`ui.gain-bridges`||fail"
  "gone-and-gone|the hop `CAudioPluginHost::onHostParamEvent` went|CAudioPluginHost::onHostParamEvent|pass"
  "gone-but-back|`CAudioWrapper::onHostParamEvent` went|CAudioWrapper::onHostParamEvent|fail")
# The pages without gone names are read in one run (the tree is read once); each
# page's faults are the lines that start with its name.
set(failures "")
set(together "")
foreach(row ${cases})
  string(REPLACE "|" ";" cells "${row}")
  list(GET cells 0 name)
  list(GET cells 1 text)
  list(GET cells 2 gone)
  file(WRITE "${WORK}/names-${name}.md" "# A page\n\n${text}\n")
  if(NOT gone)
    list(APPEND together "${WORK}/names-${name}.md")
  endif()
endforeach()
execute_process(COMMAND ${PYTHON} ${ROOT}/scripts/check-doc-names.py ${ROOT} ${together} --foreign ${SDK}
  RESULT_VARIABLE together_rc OUTPUT_VARIABLE together_out ERROR_VARIABLE err)
if(NOT together_rc MATCHES "^[01]$")
  message(FATAL_ERROR "The docs' name check stopped (${together_rc}): ${err}")
endif()
foreach(row ${cases})
  string(REPLACE "|" ";" cells "${row}")
  list(GET cells 0 name)
  list(GET cells 2 gone)
  list(GET cells 3 expected)
  set(out "${together_out}")
  if(gone)
    execute_process(COMMAND ${PYTHON} ${ROOT}/scripts/check-doc-names.py ${ROOT} ${WORK}/names-${name}.md
      --foreign ${SDK} --gone ${gone} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc MATCHES "^[01]$")
      message(FATAL_ERROR "The docs' name check stopped (${rc}): ${err}")
    endif()
  endif()
  string(FIND "${out}" "names-${name}.md:" at)
  if(at GREATER_EQUAL 0)
    set(got fail)
  else()
    set(got pass)
  endif()
  if(NOT got STREQUAL expected)
    list(APPEND failures "${name}: should ${expected}, did ${got} ${out}")
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "The docs' name check misjudged planted pages:\n  ${text}")
endif()
