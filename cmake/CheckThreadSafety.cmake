# The compiler's lock check, checked: compiles each case of
# Tests/Core/Threads/ThreadSafetyCases.cpp alone (syntax only) with the given
# clang and flags. An ok_ case must compile; a bad_ case (an access without its
# lock) must fail with a thread-safety diagnostic. Without clang it says so and
# ctest counts the test as skipped.
#   cmake -DCXX=clang++ -DFLAGS="-Wthread-safety -Werror=thread-safety" -DROOT=<repo> -P this file
cmake_minimum_required(VERSION 3.25)
if(NOT CXX)
  message("thread-safety check skipped: no clang")
  return()
endif()
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
set(source ${ROOT}/Tests/Core/Threads/ThreadSafetyCases.cpp)
set(cases
  ok_scoped_mutex ok_try_lock ok_env_locked ok_record_locked
  bad_read_unlocked bad_write_unlocked bad_requires_unlocked bad_wrong_lock
  bad_after_scope bad_pointee_unlocked bad_never_released bad_env_unlocked
  bad_record_member_unlocked)
set(failed)
foreach(case ${cases})
  execute_process(
    COMMAND ${CXX} -std=c++20 -fsyntax-only ${flags} -I${ROOT}/Sources -D${case} ${source}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(case MATCHES "^ok_")
    if(NOT result EQUAL 0)
      list(APPEND failed ${case})
      message("${case}: should compile, did not:\n${out}")
    endif()
  elseif(result EQUAL 0)
    list(APPEND failed ${case})
    message("${case}: compiled; the analysis let it through")
  elseif(NOT out MATCHES "-Werror,-Wthread-safety")
    list(APPEND failed ${case})
    message("${case}: failed, but not by the thread-safety analysis:\n${out}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "thread-safety check: ${failed}")
endif()
list(LENGTH cases n)
message("thread-safety check: ${n} cases as expected")
