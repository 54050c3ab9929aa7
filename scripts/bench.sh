#!/usr/bin/env bash
# Runs every benchmark of a build folder (default build/release), passing the
# remaining arguments on; fails when a benchmark program fails or reports an error.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/release}
shift || true
status=0
found=0
for b in "$dir"/Bench/*/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $b"
  began=$SECONDS
  log=$(mktemp)
  if ! "$b" "$@" 2>&1 | tee "$log"; then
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
