# Shared build rules: every target links zun_flags for warnings and sanitizers.
add_library(zun_flags INTERFACE)
target_compile_options(zun_flags INTERFACE -Wall -Wextra)
target_include_directories(zun_flags INTERFACE ${PROJECT_SOURCE_DIR}/Sources)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The locks and the data they guard are annotated (Core/Threads/ThreadAnnotations.h):
  # an access without its lock fails the build.
  target_compile_options(zun_flags INTERFACE -Wthread-safety -Werror=thread-safety)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  # 16-byte compare-and-swap for the allocator's ABA-safe free lists.
  target_compile_options(zun_flags INTERFACE -mcx16)
endif()
if(ZUN_LIBFUZZER)
  # Coverage for the libraries too, so that the fuzzer is guided through the parsers.
  target_compile_options(zun_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(ZUN_SANITIZE)
  # The build type's optimisation level stays: with g++ 12, instrumented test files
  # compile two to three times more slowly at -O1 (and -O0) than at -O2.
  target_compile_options(zun_flags INTERFACE -fsanitize=${ZUN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(zun_flags INTERFACE -fsanitize=${ZUN_SANITIZE})
endif()

set(ZUN_X86 FALSE)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  set(ZUN_X86 TRUE)
endif()

# One translation unit per instruction set: the suffix picks the flag, and every
# build forbids contraction so that results match across builds (never FMA).
function(zun_simd_flags)
  foreach(src ${ARGN})
    if(src MATCHES "_generic\\.cpp$")
      set(flags "-ffp-contract=off")
    elseif(src MATCHES "_ssse3\\.cpp$")
      set(flags "-mssse3;-ffp-contract=off")
    elseif(src MATCHES "_sse41\\.cpp$")
      set(flags "-msse4.1;-ffp-contract=off")
    elseif(src MATCHES "_avx\\.cpp$")
      set(flags "-mavx;-ffp-contract=off")
    else()
      continue()
    endif()
    set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "${flags}")
  endforeach()
endfunction()

# zun_library(name SOURCES ... [DEPS ...])
function(zun_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC zun_flags ${A_DEPS})
  zun_simd_flags(${A_SOURCES})
endfunction()

# Extra compile options of the test binaries' own files (and their precompiled
# header), after the build type's: the test command compiles them at -O0, while the
# libraries under test keep the build type's optimisation.
set(ZUN_TEST_COMPILE_OPTIONS "" CACHE STRING "Extra compile options of test files, e.g. -O0")

# One precompiled GoogleTest header shared by every test binary: parsing gtest and
# gmock is most of what a small test file costs. A file compiled with its own
# instruction-set flag cannot use it (with clang, its whole binary cannot) and
# includes the headers as usual.
#
# With clang the header is gmock.h itself, compiled by scripts/pch-compile.sh so
# that its bytes are the same in every folder: ccache hashes those bytes (and
# rewrites the -include-pch path below CCACHE_BASEDIR), so a clone in another folder
# hits. CMake's own precompiled headers embed the build folder and pass their path
# in a form ccache does not rewrite; other compilers keep them.
find_path(ZUN_GMOCK_INCLUDE_DIR gmock/gmock.h)
function(zun_gtest_pch)
  if(TARGET zun_gtest_pch)
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND ZUN_GMOCK_INCLUDE_DIR)
    set(header ${ZUN_GMOCK_INCLUDE_DIR}/gmock/gmock.h)
    set_source_files_properties(${header} PROPERTIES LANGUAGE CXX)
    add_library(zun_gtest_pch OBJECT ${header})
    target_link_libraries(zun_gtest_pch PRIVATE zun_flags GTest::gtest GTest::gmock)
    # Compiled like the test files, which are executables: -fPIE, not -fPIC.
    set_target_properties(zun_gtest_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF
      CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/scripts/pch-compile.sh)
    if(CMAKE_POSITION_INDEPENDENT_CODE)
      target_compile_options(zun_gtest_pch PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    endif()
    # Without -fno-pch-timestamp clang stamps the headers' modification times into it.
    target_compile_options(zun_gtest_pch PRIVATE ${ZUN_TEST_COMPILE_OPTIONS}
      -x c++-header -fpch-instantiate-templates SHELL:-Xclang -fno-pch-timestamp)
    # The test files wait for this one (a dependency on the object library itself
    # would not order their compiles after its compile).
    add_custom_target(zun_gtest_pch_ready DEPENDS $<TARGET_OBJECTS:zun_gtest_pch>)
    add_dependencies(zun_gtest_pch_ready zun_gtest_pch)
    return()
  endif()
  set(stub ${PROJECT_BINARY_DIR}/zun_gtest_pch.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// The precompiled GoogleTest header is built with this file.\n")
  endif()
  # An executable like its users, so that it is compiled with their -fPIE.
  add_executable(zun_gtest_pch ${stub})
  target_link_libraries(zun_gtest_pch PRIVATE zun_flags GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(zun_gtest_pch PRIVATE ${ZUN_TEST_COMPILE_OPTIONS})
  target_precompile_headers(zun_gtest_pch PRIVATE <gmock/gmock.h> <gtest/gtest.h> <string> <vector>)
endfunction()

# How ctest runs the test binaries. 0: one ctest entry per test case (discovered
# when ctest starts), so that `ctest -R Case` runs just that case. N > 0 (CI): each
# binary runs as N entries "<binary>:<i>/<N>", each a single process running every
# N-th case (GoogleTest's sharding), because starting one sanitized process per case
# cost more than the cases themselves. A shard that hangs is stopped by ctest's
# timeout; its output, shown on failure, ends with the "[ RUN      ]" line of the
# hanging case, and a failing case is listed by name under "[  FAILED  ]".
set(ZUN_TEST_SHARDS 0 CACHE STRING "ctest entries per test binary (0: one per test case)")

# Test files compiled together, N to a translation unit (0 or 1: each alone): the
# headers and GoogleTest's templates they share are then compiled once per batch.
# The test command's sanitizer build batches them; a failure still names the test
# file and line. Editing a test file's includes re-runs the configure.
set(ZUN_TEST_BATCH 0 CACHE STRING "Test files per translation unit (0: each alone)")
# Each test binary's measured cost, for its shards (scripts/test-costs.py).
include(${CMAKE_CURRENT_LIST_DIR}/TestCosts.cmake OPTIONAL)
set(ZUN_TEST_SHARD_SECONDS 20 CACHE STRING "Measured seconds of a test binary per shard")

# zun_test(name SOURCES ... [DEPS ...] [PER_CASE]): one GoogleTest binary, registered
# with ctest. PER_CASE keeps one process per case in every mode, for a binary whose
# cases depend on running alone (state shared between cases, such as one random
# generator whose sequence a tolerance was fitted to).
function(zun_test name)
  cmake_parse_arguments(A "PER_CASE" "" "SOURCES;DEPS" ${ARGN})
  zun_gtest_pch()
  set(compiled ${A_SOURCES})
  if(ZUN_TEST_BATCH GREATER 1)
    set(paths)
    foreach(src ${A_SOURCES})
      get_filename_component(path ${src} ABSOLUTE)
      list(APPEND paths ${path})
    endforeach()
    execute_process(
      COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/test-batches.py ${CMAKE_CURRENT_BINARY_DIR}/batches ${name}
              ${ZUN_TEST_BATCH} ${paths}
      OUTPUT_VARIABLE compiled RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
      message(FATAL_ERROR "test batches of ${name} not written")
    endif()
    string(REPLACE "\n" ";" compiled "${compiled}")
    # A file's includes make its batch's head: a change to them writes it again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${paths}
      ${PROJECT_SOURCE_DIR}/scripts/test-batches.py)
  endif()
  add_executable(${name} ${compiled})
  if(ZUN_TEST_BATCH GREATER 1 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Types of a file's anonymous namespace sit in an included file in a batch,
    # which g++ warns about only then.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  target_link_libraries(${name} PRIVATE zun_flags ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Helpers every binary may share ("Support/...").
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
  target_compile_options(${name} PRIVATE ${ZUN_TEST_COMPILE_OPTIONS})
  # Again on the sources: a source's options come after those of the libraries
  # linked (zun_flags' -fsanitize), so that a -fno-sanitize among them holds.
  set_property(SOURCE ${compiled} APPEND PROPERTY COMPILE_OPTIONS ${ZUN_TEST_COMPILE_OPTIONS})
  # GoogleTest's assertions end in an if/else of their own: g++ takes a brace-less
  # "if (c) EXPECT_...;" for an ambiguous else, though it means what it says.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-dangling-else)
  endif()
  # g++ 12 at -O2 and above takes strings joined to literals (test names, expected
  # texts) for overflows of the short-string buffer; the sanitizer build checks
  # the tests' bounds as they run.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-restrict)
  endif()
  zun_simd_flags(${A_SOURCES})
  set(simd FALSE)
  foreach(src ${A_SOURCES})
    get_source_file_property(flags ${src} COMPILE_OPTIONS)
    if(flags MATCHES "-m")
      set(simd TRUE)
      set_source_files_properties(${src} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  get_target_property(pchType zun_gtest_pch TYPE)
  if(NOT pchType STREQUAL "OBJECT_LIBRARY")
    target_precompile_headers(${name} REUSE_FROM zun_gtest_pch)
  elseif(NOT simd)
    add_dependencies(${name} zun_gtest_pch_ready)
    target_compile_options(${name} PRIVATE -Winvalid-pch "SHELL:-include-pch $<TARGET_OBJECTS:zun_gtest_pch>")
  endif()
  if(ZUN_TEST_SHARDS GREATER 0 AND NOT A_PER_CASE)
    # As many shards as the binary's measured cost needs (cmake/TestCosts.cmake),
    # about ZUN_TEST_SHARD_SECONDS each, at most ZUN_TEST_SHARDS: every shard pays
    # a sanitized process's start. A binary not measured yet takes them all. The
    # cost tells ctest to start the long shards first.
    set(shards ${ZUN_TEST_SHARDS})
    set(cost "")
    if(DEFINED ZUN_TEST_COST_${name})
      set(cost ${ZUN_TEST_COST_${name}})
      math(EXPR shards "(${cost} + ${ZUN_TEST_SHARD_SECONDS} - 1) / ${ZUN_TEST_SHARD_SECONDS}")
      if(shards GREATER ZUN_TEST_SHARDS)
        set(shards ${ZUN_TEST_SHARDS})
      endif()
      math(EXPR cost "${cost} / ${shards}")
    endif()
    math(EXPR last "${shards} - 1")
    foreach(i RANGE ${last})
      set(test "${name}:${i}/${shards}")
      add_test(NAME ${test} COMMAND ${name})
      set_tests_properties(${test} PROPERTIES
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}"
        LABELS ${name})
      if(NOT cost STREQUAL "")
        set_tests_properties(${test} PROPERTIES COST ${cost})
      endif()
    endforeach()
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# zun_bench(name SOURCES ... [DEPS ...]): a Google Benchmark binary under Bench/,
# built unless ZUN_BENCH is off (the sanitizer test build leaves them out).
function(zun_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE zun_flags ${A_DEPS} benchmark::benchmark)
  zun_simd_flags(${A_SOURCES})
endfunction()

# The share of each fuzz target's generated inputs that ctest feeds it, in per
# cent: the test command's sanitizer build takes a quarter (libFuzzer runs, by
# scripts/fuzz.sh, are where the searching happens).
set(ZUN_FUZZ_RUNS_PERCENT 100 CACHE STRING "Per cent of each fuzz target's generated inputs that ctest replays")

# zun_fuzz(name SOURCES ... [DEPS ...]): a libFuzzer target. Its checked-in inputs
# live in Fuzz/corpus/<name>/ (seeds) and Fuzz/regression/<name>/ (crashes found
# and fixed), its dictionary in Fuzz/dict/<name>.dict; scripts/fuzz.sh fuzzes from
# them. ctest replays both folders: with libFuzzer as it is; without it through a
# small driver that then also feeds inputs mutated from them and random ones.
function(zun_fuzz name)
  cmake_parse_arguments(A "" "RUNS" "SOURCES;DEPS" ${ARGN})
  # Targets whose every input builds a whole tree replay fewer generated inputs.
  if(NOT A_RUNS)
    set(A_RUNS 20000)
  endif()
  math(EXPR A_RUNS "(${A_RUNS} * ${ZUN_FUZZ_RUNS_PERCENT} + 99) / 100")
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE zun_flags ${A_DEPS})
  set(inputs)
  foreach(folder corpus regression)
    if(EXISTS ${PROJECT_SOURCE_DIR}/Fuzz/${folder}/${name})
      list(APPEND inputs ${PROJECT_SOURCE_DIR}/Fuzz/${folder}/${name})
    endif()
  endforeach()
  if(ZUN_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    if(inputs)
      add_test(NAME ${name} COMMAND ${name} -runs=0 ${inputs})
    endif()
  else()
    # The driver is compiled once for every target.
    if(NOT TARGET zun_fuzz_driver)
      add_library(zun_fuzz_driver OBJECT ${PROJECT_SOURCE_DIR}/Fuzz/FuzzDriver.cpp)
      target_link_libraries(zun_fuzz_driver PRIVATE zun_flags)
    endif()
    target_link_libraries(${name} PRIVATE zun_fuzz_driver)
    add_test(NAME ${name} COMMAND ${name} --runs=${A_RUNS} ${inputs})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZUN_FUZZ_TARGETS ${name})
endfunction()

# Writes <build>/fuzz-targets.txt, one "name path" line per fuzz target, for
# scripts/fuzz.sh. Called once at the end of the root CMakeLists.txt.
function(zun_write_fuzz_targets)
  get_property(targets GLOBAL PROPERTY ZUN_FUZZ_TARGETS)
  set(lines "")
  foreach(target ${targets})
    string(APPEND lines "${target} $<TARGET_FILE:${target}>\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz-targets.txt CONTENT "${lines}")
endfunction()

# zun_embed_resources(target table file [AS name] ...): embeds the files into
# target as the resource table `zun::<table>` (records of a u32 byte count and the
# bytes, in the order given), generated at build time by Tools/EmbedResources.
# A resource is named by its file name unless AS gives the name. The program
# registers the table with zun::registerResources.
function(zun_embed_resources target table)
  set(pairs)
  set(files)
  set(file "")
  set(expectName FALSE)
  foreach(arg ${ARGN})
    if(expectName)
      list(APPEND pairs "${arg}" "${file}")
      set(file "")
      set(expectName FALSE)
    elseif(arg STREQUAL "AS")
      if(file STREQUAL "")
        message(FATAL_ERROR "zun_embed_resources: AS without a file before it")
      endif()
      set(expectName TRUE)
    else()
      if(NOT file STREQUAL "")
        get_filename_component(name "${file}" NAME)
        list(APPEND pairs "${name}" "${file}")
      endif()
      get_filename_component(file "${arg}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      list(APPEND files "${file}")
    endif()
  endforeach()
  if(expectName)
    message(FATAL_ERROR "zun_embed_resources: AS without a name after it")
  endif()
  if(NOT file STREQUAL "")
    get_filename_component(name "${file}" NAME)
    list(APPEND pairs "${name}" "${file}")
  endif()
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${table}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND EmbedResources "${output}" ${table} ${pairs}
    DEPENDS EmbedResources ${files}
    COMMENT "Embedding resources ${table}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()

# zun_ui_library(name [SOURCES ...] [DEPS ...]): one concern of the editor. A
# concern whose classes are still to come is an interface library over its
# dependencies, so that the layers above can already name it.
function(zun_ui_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(A_SOURCES)
    zun_library(${name} SOURCES ${A_SOURCES} DEPS ${A_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE zun_flags ${A_DEPS})
  endif()
endfunction()

# Library files compiled together, N to a translation unit (0 or 1: each alone), with
# CMake's unity build: the headers they share are then compiled once per batch. A
# file built with its own flags (an instruction set, -ffp-contract=off) keeps its
# own translation unit, so that no other file is compiled with them. The test
# binaries batch their own files (ZUN_TEST_BATCH).
set(ZUN_UNITY_BATCH 0 CACHE STRING "Library files per unity translation unit (0: each alone)")

# Called once at the end of the root CMakeLists.txt, when every source property is set.
function(zun_unity_libraries)
  if(NOT ZUN_UNITY_BATCH GREATER 1)
    return()
  endif()
  get_property(dirs DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  list(FILTER dirs INCLUDE REGEX "^${PROJECT_SOURCE_DIR}/Sources/")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "STATIC_LIBRARY")
        continue()
      endif()
      # A library whose members must stay apart at link time (ZUN_UNITY_ALONE).
      get_target_property(alone ${target} ZUN_UNITY_ALONE)
      if(alone)
        continue()
      endif()
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZUN_UNITY_BATCH})
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # Types of a file's anonymous namespace sit in an included file in a unity
        # source, which g++ warns about only then.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
      endif()
      get_target_property(sources ${target} SOURCES)
      foreach(src ${sources})
        get_source_file_property(flags ${src} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
        if(flags)
          set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()
