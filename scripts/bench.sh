#!/usr/bin/env bash
# Runs every benchmark of a build folder and fails when a benchmark program fails
# or reports an error.
#   scripts/bench.sh [--full] [BUILD_FOLDER] [benchmark arguments...]
# Without a folder it builds build/release with the benchmarks first. Quick by
# default (each case briefly, FFTW planned by estimate: about a minute); --full
# gives steady timings (FFTW_MEASURE plans and repetitions: several minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
full=0
if [ "${1:-}" = "--full" ]; then
  full=1
  shift
fi
if [ $# -gt 0 ] && [ -d "$1" ]; then
  dir=$1
  shift
else
  dir=build/release
  scripts/install-deps.sh
  source scripts/ccache-env.sh
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUN_BENCH=ON >/dev/null
  cmake --build "$dir" -j "${ZUN_JOBS:-$(nproc)}"
fi
args=("$@")
if [ "$full" = 0 ]; then
  export ZUN_BENCH_QUICK=1
  [ ${#args[@]} -gt 0 ] || args=(--benchmark_min_time=0.01)
fi
status=0
found=0
for b in "$dir"/Bench/*/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $b"
  began=$SECONDS
  log=$(mktemp)
  if ! "$b" "${args[@]}" 2>&1 | tee "$log"; then
    echo "FAILED: $b" >&2
    status=1
  elif grep -q "ERROR OCCURRED" "$log"; then
    echo "FAILED: $b reported an error" >&2
    status=1
  fi
  rm -f "$log"
  echo "== $b took $((SECONDS - began)) s"
done
[ "$found" = 1 ] || { echo "no benchmarks in $dir" >&2; exit 1; }
exit $status
