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
# Quick mode runs ZUN_BENCH_JOBS programs at once (default 1): its timings are
# only a sign of life, and on two cores the programs' waits for the X server and
# their single-threaded cases leave the other core idle. Each program's output is
# printed whole when it ends (a program that never ends is named by its "started"
# line); --full always runs them one by one.
jobs=1
[ "$full" = 1 ] || jobs=${ZUN_BENCH_JOBS:-1}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# run_one PROGRAM INDEX: the program's output in $out/INDEX.log, its verdict in
# $out/INDEX.status (0, or the line that says why it failed).
run_one() {
  local b=$1 log=$out/$2.log began=$SECONDS verdict=0
  echo "== $b" >"$log"
  if ! "$b" "${args[@]}" >>"$log" 2>&1; then
    verdict="FAILED: $b"
  elif grep -q "ERROR OCCURRED" "$log"; then
    verdict="FAILED: $b reported an error"
  fi
  echo "== $b took $((SECONDS - began)) s" >>"$log"
  echo "$verdict" >"$out/$2.status"
  flock "$out/print" cat "$log"
}
status=0
found=0
n=0
running=0
# Last in the folders' order come the editor's programs, the longest: when
# several run at once they start first, so that none is left alone at the end.
programs=("$dir"/Bench/*/bench_*)
[ "$jobs" = 1 ] || mapfile -t programs < <(printf '%s\n' "${programs[@]}" | tac)
for b in "${programs[@]}"; do
  [ -x "$b" ] || continue
  found=1
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  [ "$jobs" = 1 ] || echo "== started $b"
  run_one "$b" "$n" &
  running=$((running + 1))
  n=$((n + 1))
done
wait || true
for ((i = 0; i < n; ++i)); do
  verdict=$(cat "$out/$i.status" 2>/dev/null || echo "FAILED: benchmark $i left no verdict")
  if [ "$verdict" != 0 ]; then
    echo "$verdict" >&2
    status=1
  fi
done
[ "$found" = 1 ] || { echo "no benchmarks in $dir" >&2; exit 1; }
exit $status
