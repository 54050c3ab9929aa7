#!/usr/bin/env bash
# The test command (CI runs it through .ci/run): installs dependencies, checks the
# formatting, builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test, then builds Release with warnings as errors and runs each benchmark
# for a moment, so that a broken benchmark is seen. Arguments go to ctest.
# ZUN_JOBS caps the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/ccache-env.sh
jobs=${ZUN_JOBS:-$(nproc)}
start=$SECONDS
stage() { echo "== $1 ($((SECONDS - start)) s)"; }

stage "formatting"
scripts/format.sh --check

stage "sanitizer build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZUN_SANITIZE=address,undefined -DZUN_BENCH=OFF
cmake --build build/asan -j "$jobs"

stage "tests"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A test that hangs (a deadlock) fails by name after five minutes.
ctest --test-dir build/asan --output-on-failure --timeout 300 -j "$jobs" "$@"

stage "release build, warnings as errors"
cmake -S . -B build/release-check -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DZUN_TESTS=OFF
cmake --build build/release-check -j "$jobs"

stage "benchmarks, once each"
scripts/bench.sh build/release-check --benchmark_min_time=0.001 --benchmark_color=false
stage "done"
