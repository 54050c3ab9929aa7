# A JUCE 7 plug-in host for the host tests, from the JUCE module sources Debian
# ships (juce-modules-source-data): only the modules juce_audio_processors needs,
# one translation unit each, built once into one library. Its VST3 hosting reads
# the SDK headers from the same folder the project's own SDK build uses.
# Not instrumented: the sanitizers watch the bundle the host loads, and JUCE's
# own files compiled at -O0 without debug information cost the least.
set(ZUN_JUCE_MODULES_DIR "" CACHE PATH "JUCE's modules folder (found beside the VST3 SDK when empty)")
if(NOT ZUN_JUCE_MODULES_DIR)
  get_filename_component(ZUN_JUCE_MODULES_DIR "${ZUN_VST3_SDK_DIR}/../../.." ABSOLUTE)
endif()
if(NOT EXISTS "${ZUN_JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors.cpp")
  message(FATAL_ERROR "JUCE module sources not found in ${ZUN_JUCE_MODULES_DIR}: run scripts/install-deps.sh")
endif()

set(juce_modules juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
  juce_audio_basics juce_audio_processors)
set(juce_sources)
foreach(m ${juce_modules})
  list(APPEND juce_sources ${ZUN_JUCE_MODULES_DIR}/${m}/${m}.cpp)
endforeach()
add_library(zun_juce_host STATIC ${juce_sources})
find_package(PkgConfig REQUIRED)
pkg_check_modules(JUCE_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_include_directories(zun_juce_host SYSTEM PUBLIC ${ZUN_JUCE_MODULES_DIR} ${ZUN_VST3_SDK_DIR})
set(juce_defs
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 JUCE_STANDALONE_APPLICATION=1 JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_VST=0 JUCE_PLUGINHOST_LADSPA=0 JUCE_PLUGINHOST_LV2=0
  JUCE_PLUGINHOST_AU=0 JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
  JUCE_USE_XINERAMA=0 JUCE_USE_XSHM=0 JUCE_USE_XRENDER=0 JUCE_USE_XCURSOR=0 JUCE_USE_XRANDR=0
  JUCE_CHECK_MEMORY_LEAKS=0 NDEBUG=1)
foreach(m ${juce_modules})
  list(APPEND juce_defs JUCE_MODULE_AVAILABLE_${m}=1)
endforeach()
target_compile_definitions(zun_juce_host PUBLIC ${juce_defs})
target_compile_features(zun_juce_host PUBLIC cxx_std_17)
target_compile_options(zun_juce_host PRIVATE -w -O0 -g0)
target_link_libraries(zun_juce_host PUBLIC PkgConfig::JUCE_FREETYPE ZLIB::ZLIB PNG::PNG JPEG::JPEG Threads::Threads ${CMAKE_DL_LIBS} rt)
unset(juce_modules)
unset(juce_sources)
unset(juce_defs)
