# Shared build rules: every target links zun_flags for warnings and sanitizers.
add_library(zun_flags INTERFACE)
target_compile_options(zun_flags INTERFACE -Wall -Wextra)
target_include_directories(zun_flags INTERFACE ${PROJECT_SOURCE_DIR}/Sources)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  # 16-byte compare-and-swap for the allocator's ABA-safe free lists.
  target_compile_options(zun_flags INTERFACE -mcx16)
endif()
if(ZUN_SANITIZE)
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

# zun_test(name SOURCES ... [DEPS ...]): one GoogleTest binary, discovered by ctest.
function(zun_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE zun_flags ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  zun_simd_flags(${A_SOURCES})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()

# zun_bench(name SOURCES ... [DEPS ...]): a Google Benchmark binary under Bench/.
function(zun_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE zun_flags ${A_DEPS} benchmark::benchmark)
  zun_simd_flags(${A_SOURCES})
endfunction()

# zun_fuzz(name SOURCES ... [DEPS ...]): a libFuzzer target. Without libFuzzer it
# links a small driver that replays seeded random and mutated inputs, and ctest
# runs it as a smoke test.
function(zun_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE zun_flags ${A_DEPS})
  if(ZUN_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Fuzz/FuzzDriver.cpp)
    add_test(NAME ${name} COMMAND ${name} --runs=20000)
  endif()
endfunction()
