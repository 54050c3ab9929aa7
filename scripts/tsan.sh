#!/usr/bin/env bash
# Builds with ThreadSanitizer (clang, in build/tsan) and runs the whole ctest under
# it. A race report fails its test (ThreadSanitizer's exit code); nothing is
# suppressed. The pool is real in this build (AddressSanitizer builds give every
# pooled block its own heap block), so this is also where the pool's hand-over
# between threads is checked. Arguments go to ctest; ZUN_JOBS caps the parallel
# jobs (default 3: each instrumented process runs several threads).
#
#   scripts/tsan.sh [ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/ccache-env.sh
jobs=${ZUN_JOBS:-3}
CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZUN_SANITIZE=thread -DZUN_BENCH=OFF -DZUN_FUZZ=OFF -DZUN_TEST_SHARDS="${ZUN_TEST_SHARDS:-8}" >/dev/null
cmake --build build/tsan -j "$jobs"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir build/tsan --output-on-failure --timeout 900 -j "$jobs" "$@"
