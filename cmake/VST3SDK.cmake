# The VST3 SDK as Debian ships it in juce-modules-source-data (its VST3_SDK folder):
# the plug-in interfaces, the base library and the public.sdk classes, built once
# as a static library. What that copy lacks is written in Sources/Plugin/VST.
find_path(ZUN_VST3_SDK_DIR pluginterfaces/base/funknown.h
  PATHS /usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK
  NO_DEFAULT_PATH)
if(NOT ZUN_VST3_SDK_DIR)
  message(FATAL_ERROR "VST3 SDK not found: run scripts/install-deps.sh (juce-modules-source-data)")
endif()

set(sdk ${ZUN_VST3_SDK_DIR})
add_library(zun_vst3sdk STATIC
  ${sdk}/base/source/baseiids.cpp
  ${sdk}/base/source/fbuffer.cpp
  ${sdk}/base/source/fdebug.cpp
  ${sdk}/base/source/fobject.cpp
  ${sdk}/base/source/fstreamer.cpp
  ${sdk}/base/source/fstring.cpp
  ${sdk}/base/source/updatehandler.cpp
  ${sdk}/base/thread/source/flock.cpp
  ${sdk}/pluginterfaces/base/conststringtable.cpp
  ${sdk}/pluginterfaces/base/coreiids.cpp
  ${sdk}/pluginterfaces/base/funknown.cpp
  ${sdk}/pluginterfaces/base/ustring.cpp
  ${sdk}/public.sdk/source/common/memorystream.cpp
  ${sdk}/public.sdk/source/common/pluginview.cpp
  ${sdk}/public.sdk/source/vst/hosting/hostclasses.cpp
  ${sdk}/public.sdk/source/vst/hosting/pluginterfacesupport.cpp
  ${sdk}/public.sdk/source/vst/vstbus.cpp
  ${sdk}/public.sdk/source/vst/vstcomponent.cpp
  ${sdk}/public.sdk/source/vst/vstcomponentbase.cpp
  ${sdk}/public.sdk/source/vst/vsteditcontroller.cpp
  ${sdk}/public.sdk/source/vst/vstinitiids.cpp
  ${sdk}/public.sdk/source/vst/vstparameters.cpp
)
# SYSTEM: the SDK's own warnings are not ours to fix, in its sources or its headers.
target_include_directories(zun_vst3sdk SYSTEM PUBLIC ${sdk})
# RELEASE selects the SDK's non-debug build (no debug output, no assertion dialogs).
target_compile_definitions(zun_vst3sdk PUBLIC RELEASE=1)
target_compile_options(zun_vst3sdk PRIVATE -w)
target_link_libraries(zun_vst3sdk PUBLIC zun_flags Threads::Threads)
unset(sdk)

# zun_vst3_bundle(name [SOURCES ...] [DEPS ...]): a VST3 bundle in the Linux layout,
# <build>/<name>.vst3/Contents/<arch>-linux/<name>.so, made of the module source
# (start-up and the exported entry points), the binding, the given sources (the
# bundle's createAudioPluginCore) and libraries (its resource table
# zun::g_productResources). Only the entry points are exported.
function(zun_vst3_bundle name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} MODULE ${PROJECT_SOURCE_DIR}/Sources/Plugin/VST/VSTModule.cpp ${A_SOURCES})
  target_link_libraries(${name} PRIVATE zun_flags zun_vst zun_startup ${A_DEPS})
  set(dir ${PROJECT_BINARY_DIR}/${name}.vst3/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${dir}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # Every library symbol stays inside the module and binds to its own copy, so
  # that two plug-ins built on the SDK never meet in one host.
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,-Bsymbolic)
  # clang leaves the sanitizer runtime out of shared objects (the host executable brings
  # it), so an instrumented clang build cannot insist that every symbol resolves here.
  if(NOT (ZUN_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${name} PRIVATE -Wl,-z,defs)
  endif()
  set_property(TARGET ${name} PROPERTY ZUN_BUNDLE_DIR ${PROJECT_BINARY_DIR}/${name}.vst3)
endfunction()
