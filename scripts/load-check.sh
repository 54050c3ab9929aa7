#!/usr/bin/env bash
# Runs a built test folder's whole ctest several times on two cores with four
# times as many jobs as cores, so that a test that leans on timing fails here
# rather than in CI on a loaded machine. Run it after scripts/test.sh (which
# builds build/ci-asan) and after scripts/tsan.sh (build/tsan).
#   scripts/load-check.sh [--rounds N] [--cores LIST] [build folder] [ctest arguments...]
# Defaults: 3 rounds, cores 0,1, build/ci-asan. Prints each round's failures and,
# at the end, every test that failed in any round; exits non-zero if one did.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=3
cores=0,1
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    *) break ;;
  esac
done
build=build/ci-asan
if [ $# -gt 0 ] && [ -d "$1" ]; then
  build=$1
  shift
fi
[ -f "$build/CTestTestfile.cmake" ] || { echo "no tests in $build: build it first" >&2; exit 2; }
ncores=$(awk -F, '{ n = 0; for (i = 1; i <= NF; i++) { split($i, r, "-"); n += r[2] ? r[2] - r[1] + 1 : 1 } print n }' <<<"$cores")
jobs=$((4 * ncores))
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
logs=$(mktemp -d)
failed=()
for round in $(seq "$rounds"); do
  echo "== round $round of $rounds: $build on cores $cores, $jobs jobs"
  began=$SECONDS
  taskset -c "$cores" ctest --test-dir "$build" --output-on-failure --timeout 1200 -j "$jobs" "$@" \
    >"$logs/round$round.log" 2>&1 || true
  mapfile -t these < <(awk '/tests FAILED:/ { on = 1; next } on && NF { print $3 }' "$logs/round$round.log")
  tail -3 "$logs/round$round.log" | head -1
  echo "== round $round took $((SECONDS - began)) s; failed: ${these[*]:-none}"
  failed+=("${these[@]}")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed in some round (logs in $logs):"
  printf '%s\n' "${failed[@]}" | sort | uniq -c
  exit 1
fi
rm -rf "$logs"
echo "every test passed in $rounds rounds"
