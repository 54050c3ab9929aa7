#!/usr/bin/env bash
# The test command (CI runs it through .ci/run): installs dependencies, checks the
# formatting, builds with AddressSanitizer and UndefinedBehaviorSanitizer (clang)
# and runs every test, then builds Release with warnings as errors, runs the real-time
# and stress tests optimised, the host tools on the bundle, and each benchmark for a
# moment, so that a broken benchmark is seen. Arguments go to ctest.
# ZUN_JOBS caps the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/ccache-env.sh
jobs=${ZUN_JOBS:-$(nproc)}
# ctest entries per test binary (see ZUN_TEST_SHARDS in cmake/Zun.cmake).
shards=${ZUN_TEST_SHARDS:-8}
start=$SECONDS
# Each stage line shows the wall time so far and the CPU time (user + system) the
# finished children used so far, so that a run on a loaded machine still tells
# what each stage costs.
cpu() { awk '{ printf "%d", $14 + $15 + $16 + $17 }' /proc/$$/stat 2>/dev/null || echo 0; }
ticks=$(getconf CLK_TCK)
stage() { echo "== $1 ($((SECONDS - start)) s, CPU $(($(cpu) / ticks)) s)"; }

stage "formatting"
scripts/format.sh --check

stage "sanitizer build"
# clang compiles the instrumented test files about three times faster than g++
# (the Release build below keeps g++, so both compilers' warnings are seen); line
# tables are all the sanitizers' reports need, and lld links the test binaries. The
# test files themselves compile at -O0, which halves their cost (they are most of
# the build); the libraries they test keep -O2.
CC=clang CXX=clang++ cmake -S . -B build/ci-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZUN_SANITIZE=address,undefined -DZUN_BENCH=OFF -DZUN_TEST_SHARDS="$shards" \
  -DZUN_TEST_COMPILE_OPTIONS=-O0 \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
cmake --build build/ci-asan -j "$jobs"

stage "tests"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Each test binary runs as a few shards, one process each. A shard that hangs (a
# deadlock) fails after ten minutes (a shard of the FFT tests takes one to three on
# two cores); its output ends with the hanging case's "[ RUN      ]" line.
ctest --test-dir build/ci-asan --output-on-failure --timeout 600 -j "$jobs" "$@"

stage "release build, warnings as errors"
# The tests are configured but built only where named below.
cmake -S . -B build/release-check -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DZUN_TESTS=ON -DZUN_TESTS_IN_ALL=OFF
cmake --build build/release-check -j "$jobs"

stage "g++ reads every test file"
# The sanitizer build compiled the tests with clang; g++ with warnings as errors
# reads them here without building them, so that neither compiler breaks again.
scripts/syntax-check.sh build/release-check

stage "optimised real-time, hand-over and host stress tests"
# The sanitizers change the pool and the timing: what the audio thread takes
# from the system and whether a change waits in silence are seen here.
cmake --build build/release-check -j "$jobs" --target test_audio_plugin_product test_vst_stress
build/release-check/Tests/Audio/Plugin/test_audio_plugin_product \
  --gtest_filter='ProductRealtimeTest.*:*HandOver*' --gtest_brief=1
build/release-check/Tests/Audio/VST/test_vst_stress --gtest_brief=1

stage "host conformance"
# The VST3 validator and pluginval on the Release bundle, when the shared tools
# are beside the checkout (a clone without them skips this).
scripts/conformance.sh build/release-check/Quorvel.vst3

stage "benchmarks, once each"
# Quick mode (bench.sh's default): a benchmark that repeats its cases or prepares
# them at length for steady timings (bench_fft) runs each case once, cheaply prepared.
scripts/bench.sh build/release-check --benchmark_min_time=0.001 --benchmark_color=false
stage "done"
