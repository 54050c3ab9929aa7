#!/usr/bin/env bash
# The test command (CI runs it through .ci/run): installs dependencies, checks the
# formatting, builds with AddressSanitizer and UndefinedBehaviorSanitizer (clang)
# and runs every test, then builds Release with warnings as errors, runs the real-time
# and stress tests optimised, the host tools on the bundle, and each benchmark for a
# moment, so that a broken benchmark is seen. Arguments go to ctest.
# ZUN_JOBS caps the parallel jobs (default: every core).
#
# Each stage has a budget of wall time, fitted to a cold run on two idle cores, and
# the whole command one of 85 minutes (CI stops at 90): a stage that runs past its
# own or what is left of the whole is stopped and named, so that a slow machine
# fails here with a reason rather than at CI's stop. ZUN_BUDGET_SCALE multiplies
# every budget (for a machine known to be slower). The stage times are printed at
# the end, passed or not.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/ccache-env.sh
export jobs=${ZUN_JOBS:-$(nproc)}
# ctest entries per test binary (see ZUN_TEST_SHARDS in cmake/Zun.cmake).
export shards=${ZUN_TEST_SHARDS:-8}
scale=${ZUN_BUDGET_SCALE:-1}
minutes() { awk -v m="$1" -v s="$scale" 'BEGIN { printf "%d", m * 60 * s }'; }
start=$SECONDS
total_budget=$(minutes 85)
# Each stage line shows the wall time so far and the CPU time (user + system) the
# finished children used so far, so that a run on a loaded machine still tells
# what each stage costs.
cpu() { awk '{ printf "%d", $14 + $15 + $16 + $17 }' /proc/$$/stat 2>/dev/null || echo 0; }
ticks=$(getconf CLK_TCK)
summary=()
report() {
  echo "== stage times (wall s, CPU s; budget s)"
  for line in "${summary[@]}"; do echo "   $line"; done
  echo "== total $((SECONDS - start)) s wall, CPU $(($(cpu) / ticks)) s"
}
trap report EXIT

# run_stage NAME BUDGET_MINUTES FUNCTION [ARGS...]: the stage in its own process
# group, stopped at its budget or at the whole command's, whichever comes first.
run_stage() {
  local name=$1 budget fn=$3
  budget=$(minutes "$2")
  shift 3
  local left=$((total_budget - (SECONDS - start)))
  local limit=$((budget < left ? budget : left))
  local began=$SECONDS cpu0 status=0
  cpu0=$(($(cpu) / ticks))
  echo "== $name ($((SECONDS - start)) s, CPU $cpu0 s; budget $limit s)"
  if [ "$limit" -le 0 ]; then
    echo "FAILED: the test command used its whole budget of $total_budget s before '$name'" >&2
    exit 1
  fi
  timeout --kill-after=30 "$limit" bash -c '"$@"' _ "$fn" "$@" || status=$?
  summary+=("$(printf '%-52s %6d %7d %6d' "$name" $((SECONDS - began)) $(($(cpu) / ticks - cpu0)) "$limit")")
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "FAILED: stage '$name' ran past its budget of $limit s and was stopped" >&2
    exit 1
  fi
  [ "$status" -eq 0 ] || exit "$status"
}

formatting() { scripts/format.sh --check; }

sanitizer_build() {
  # clang compiles the instrumented test files about three times faster than g++
  # (the Release build below keeps g++, so both compilers' warnings are seen); line
  # tables are all the sanitizers' reports need, and lld links the test binaries. The
  # test files themselves compile at -O0, which halves their cost (they are most of
  # the build); the libraries they test keep -O2. In the test files' own code the
  # undefined-behaviour checks on every member access and reference (null,
  # alignment, object size) are left out: they were a quarter of those files' compile,
  # the libraries keep them, and a null access there still stops the test. Eight
  # test files share a translation unit, so that their common headers are compiled
  # once per batch.
  CC=clang CXX=clang++ cmake -S . -B build/ci-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZUN_SANITIZE=address,undefined -DZUN_BENCH=OFF -DZUN_TEST_SHARDS="$shards" -DZUN_FUZZ_RUNS_PERCENT=25 \
    -DZUN_TEST_COMPILE_OPTIONS="-O0;-fno-sanitize=alignment,null,object-size" -DZUN_TEST_BATCH=8 -DZUN_UNITY_BATCH=8 \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
  cmake --build build/ci-asan -j "$jobs"
}

sanitizer_tests() {
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # The finite-output sweeps take an eighth of their settings here (what the
  # sanitizers look for); the optimised stage runs every one (the values).
  export QUORVEL_FINITE_OUTPUT_SHARE=0.125
  # Likewise the state roads: five settings of each fixed seed here, a thousand
  # settings of the long run in the optimised stage.
  export QUORVEL_STATE_PATHS_PER_SEED=5
  # Each test binary runs as a few shards, one process each. A shard that hangs (a
  # deadlock) fails after ten minutes (a shard of the FFT tests takes one to three on
  # two cores); its output ends with the hanging case's "[ RUN      ]" line.
  # One entry more than cores: the editor's shards spend part of their time waiting
  # on their own Xvfb and host processes, which left a core idle.
  ctest --test-dir build/ci-asan --output-on-failure --timeout 600 -j "$((jobs + 1))" "$@"
}

release_build() {
  # The tests are configured but built only where named below.
  cmake -S . -B build/release-check -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DZUN_TESTS=ON -DZUN_TESTS_IN_ALL=OFF -DZUN_UNITY_BATCH=8
  cmake --build build/release-check -j "$jobs"
}

# The sanitizer build compiled the tests with clang; g++ with warnings as errors
# reads them here without building them, so that neither compiler breaks again.
syntax_check() { scripts/syntax-check.sh build/release-check; }

optimised_tests() {
  # The sanitizers change the pool and the timing: what the audio thread takes
  # from the system and whether a change waits in silence are seen here.
  cmake --build build/release-check -j "$jobs" --target test_audio_plugin_product test_vst_stress \
    test_vst_state_paths || return 1
  # All at once: each must pass on a loaded machine, and one at a time left a core
  # idle while the single-threaded ones ran.
  local settings=1000 parts=$((jobs < 4 ? jobs : 4)) part from status=0
  local pids=()
  build/release-check/Tests/Plugin/test_audio_plugin_product \
    --gtest_filter='ProductRealtimeTest.*:*HandOver*' --gtest_brief=1 &
  pids+=($!)
  build/release-check/Tests/Plugin/VST/test_vst_stress --gtest_brief=1 &
  pids+=($!)
  # Every setting of the finite-output sweeps (the sanitizer build runs a share).
  build/release-check/Tests/Plugin/test_audio_plugin_product --gtest_filter='*FiniteOutput*' --gtest_brief=1 &
  pids+=($!)
  # The same settings by every road, over more settings than the sanitizer build
  # runs in its time (it runs the fixed seeds): one part of the sequence per job.
  for ((part = 0; part < parts; ++part)); do
    from=$((part * settings / parts))
    QUORVEL_STATE_PATHS_SETTINGS=$(((part + 1) * settings / parts - from)) QUORVEL_STATE_PATHS_FROM=$from \
      build/release-check/Tests/Plugin/VST/test_vst_state_paths \
      --gtest_filter='VSTStatePathsTest.ManySettings' --gtest_brief=1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  return "$status"
}

# The VST3 validator and pluginval on the Release bundle, when the shared tools
# are beside the checkout (a clone without them skips this).
conformance() { scripts/conformance.sh build/release-check/Quorvel.vst3; }

# Quick mode (bench.sh's default): a benchmark that repeats its cases or prepares
# them at length for steady timings (bench_fft) runs each case once, cheaply prepared.
benchmarks() { ZUN_BENCH_JOBS=$jobs scripts/bench.sh build/release-check --benchmark_min_time=0.001 --benchmark_color=false; }

export -f formatting sanitizer_build sanitizer_tests release_build syntax_check optimised_tests \
  conformance benchmarks

run_stage "formatting" 3 formatting
run_stage "sanitizer build" 45 sanitizer_build
run_stage "tests" 30 sanitizer_tests "$@"
run_stage "release build, warnings as errors" 20 release_build
run_stage "g++ reads every test file" 20 syntax_check
run_stage "optimised real-time, hand-over and host stress tests" 8 optimised_tests
run_stage "host conformance" 10 conformance
run_stage "benchmarks, once each" 10 benchmarks
echo "== done"
