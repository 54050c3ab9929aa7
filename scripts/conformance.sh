#!/usr/bin/env bash
# The host conformance tools on a built bundle: the VST3 validator (extensive,
# then a fresh instance per test) and pluginval at strictness 10 in its fixed
# order (the editor's tests under Xvfb) and shuffled for a set of seeds, in
# parallel. Fails on a crash, a failed test or an unexpected "ERROR:" line.
# The tools come with the shared folder beside the checkout (../shared/tools);
# without it this says so and succeeds.
#   scripts/conformance.sh BUNDLE [SEEDS]
set -uo pipefail
cd "$(dirname "$0")/.."
bundle=${1:?usage: scripts/conformance.sh BUNDLE [SEEDS]}
tools=${ZUN_CONFORMANCE_TOOLS:-../shared/tools}
# Eight of the first twenty shuffled orders (all twenty pass), with the ones
# that once found crashes (3, 5) and non-finite output (6, 8, 15).
seeds=${2:-1 3 5 6 8 12 15 20}
if [[ ! -x $tools/vst3-validator/validator || ! -x $tools/pluginval/pluginval ]]; then
  echo "conformance: skipped ($tools has no validator or pluginval)"
  exit 0
fi
logs=${CONFORMANCE_LOGS:-$(mktemp -d)}
tools=$(cd "$tools" && pwd)
bundle=$(realpath "$bundle")

validator() { # label args...
  local label=$1; shift
  local log=$logs/validator-$label.log
  timeout 900 "$tools/vst3-validator/validator" "$@" "$bundle" >"$log" 2>&1; local rc=$?
  local result; result=$(grep -m1 'Result' "$log")
  if ((rc != 0)); then echo "conformance: validator $label FAILED (exit $rc; 139 = crashed): $result"; return 1; fi
  if ! grep -q ' 0 tests failed' <<<"$result"; then echo "conformance: validator $label FAILED: $result"; return 1; fi
  # It counts some faults as passed while printing them.
  local errors; errors=$(grep 'ERROR:' "$log")
  if [[ -n $errors ]]; then echo "conformance: validator $label printed: $(head -1 <<<"$errors")"; return 1; fi
  echo "conformance: validator $label: $result"
}

# Each run in a folder of its own, so that a crash leaves its core dump there
# (where the system writes cores to the working folder); its threads' stacks
# then go to the end of the log.
run_pluginval() { # log args...
  local log=$1; shift
  local dir; dir=$(mktemp -d "$logs/run.XXXXXX")
  (cd "$dir" && ulimit -c unlimited 2>/dev/null
   timeout 1200 "$tools/pluginval/pluginval" --strictness-level 10 "$@" --validate "$bundle") >"$log" 2>&1
  local rc=$?
  local core; core=$(find "$dir" -maxdepth 1 -name 'core*' -print -quit)
  if [[ -n $core ]] && command -v gdb >/dev/null; then
    echo "== stacks at the crash" >>"$log"
    gdb -q -batch -ex 'thread apply all bt 30' "$tools/pluginval/pluginval" "$core" >>"$log" 2>&1
  fi
  rm -rf "$dir"
  return $rc
}

# The tool's host re-reads every value when a plug-in reports that values moved
# (a selector that loads its group does), and that re-read overwrites the tool's
# own edits still on their way to the plug-in. Its later state check then
# expects the overwritten value. A run whose only failures are that check runs
# once more, and fails if it fails again.
only_restore_failures() { # log
  local failures; failures=$(grep '!!! Test' "$1")
  [[ -n $failures ]] && ! grep -qv 'not restored on setStateInformation' <<<"$failures" &&
    ! grep -qE 'CRASHED|Timeout|Infs|NaNs' "$1"
}

pluginval() { # label args...
  local label=$1; shift
  local log=$logs/pluginval-$label.log
  run_pluginval "$log" "$@"; local rc=$?
  if ((rc == 0)); then echo "conformance: pluginval $label: passed"; return 0; fi
  local first; first=$(grep -m1 -E '!!! Test|FAILED|Infs|NaNs' "$log")
  if ((rc == 1)) && only_restore_failures "$log"; then
    run_pluginval "$log.rerun" "$@"; rc=$?
    if ((rc == 0)); then echo "conformance: pluginval $label: passed on its second run (first: $first)"; return 0; fi
    first=$(grep -m1 -E '!!! Test|FAILED|Infs|NaNs' "$log.rerun")
  fi
  echo "conformance: pluginval $label FAILED (exit $rc; 139 = crashed): $first"
  local last=$log; [[ -e $log.rerun ]] && last=$log.rerun
  sed -n '/^== stacks at the crash/,$p' "$last" | head -120
  return 1
}

display_pid=""
gui=(--skip-gui-tests)
if command -v Xvfb >/dev/null && [[ -z ${DISPLAY:-} ]]; then
  dfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1200x24 3>"$dfile" >/dev/null 2>&1 &
  display_pid=$!
  for _ in $(seq 1 50); do [[ -s $dfile ]] && break; sleep 0.1; done
  export DISPLAY=:$(head -1 "$dfile")
  rm -f "$dfile"
  gui=()
elif [[ -n ${DISPLAY:-} ]]; then gui=(); fi

pids=()
validator extensive -e & pids+=($!)
validator fresh-instances -e -l & pids+=($!)
pluginval fixed "${gui[@]}" & pids+=($!)
for s in $seeds; do
  pluginval "seed-$s" --skip-gui-tests --randomise --random-seed "$s" & pids+=($!)
done
fail=0
for p in "${pids[@]}"; do wait "$p" || fail=1; done
[[ -n $display_pid ]] && kill "$display_pid" 2>/dev/null
echo "conformance: logs in $logs"
exit $fail
