#!/usr/bin/env bash
# Fuzzes with libFuzzer (a clang build with AddressSanitizer and UBSan in
# build/fuzz): every fuzz target, or the ones named, for the given seconds each,
# at most --jobs at once (default 4). Each target starts from its checked-in seeds
# (Fuzz/corpus/<target>/) and regression inputs (Fuzz/regression/<target>/), uses
# its dictionary (Fuzz/dict/<target>.dict) when there is one, keeps the new inputs
# it finds in build/fuzz/corpus/<target>/ for the next run, and leaves a crashing
# input in build/fuzz/crashes/<target>/. With --merge, the new inputs that add
# coverage are merged into the checked-in seeds afterwards.
#
# A crash, once fixed, becomes a regression input: copy the (minimised) file to
# Fuzz/regression/<target>/ and ctest replays it in every build.
#
#   scripts/fuzz.sh [--time SECONDS] [--jobs N] [--merge] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh

seconds=60
jobs=4
merge=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --merge) merge=1; shift ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZUN_LIBFUZZER=ON -DZUN_SANITIZE=address,undefined -DZUN_BENCH=OFF >/dev/null
declare -A paths
while read -r name path; do
  paths[$name]=$path
done < "$build/fuzz-targets.txt"
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(printf '%s\n' "${!paths[@]}" | sort)
fi
for t in "${targets[@]}"; do
  [ -n "${paths[$t]:-}" ] || { echo "no fuzz target $t (known: ${!paths[*]})" >&2; exit 2; }
done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
logs=$build/logs
mkdir -p "$logs"

run() {
  local t=$1
  local work=$build/corpus/$t crashes=$build/crashes/$t
  mkdir -p "$work" "$crashes"
  local args=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$crashes/")
  [ -f "Fuzz/dict/$t.dict" ] && args+=(-dict="Fuzz/dict/$t.dict")
  local seeds=()
  for d in Fuzz/corpus/$t Fuzz/regression/$t; do
    [ -d "$d" ] && seeds+=("$d")
  done
  if "${paths[$t]}" "${args[@]}" "$work" "${seeds[@]}" >"$logs/$t.log" 2>&1; then
    echo "$t: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$logs/$t.log" | grep -o '[0-9]*$') runs, no crash"
  else
    echo "$t: FAILED, see $logs/$t.log and $crashes/"
    touch "$logs/$t.failed"
    return 1
  fi
  if [ "$merge" = 1 ]; then
    mkdir -p "Fuzz/corpus/$t"
    "${paths[$t]}" -merge=1 "Fuzz/corpus/$t" "$work" >>"$logs/$t.log" 2>&1
  fi
}

rm -f "$logs"/*.failed
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run "$t" &
done
wait
! compgen -G "$logs/*.failed" >/dev/null
