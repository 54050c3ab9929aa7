#!/usr/bin/env bash
# Has the compiler of a configured build read every test file without building it:
# each test file's own compile command, -fsyntax-only in place of the object. The
# test command's Release build (g++) builds only a few tests, and its sanitizer
# build compiles them with clang: this keeps g++ reading all of them, at a part
# of the cost of compiling them.
# Usage: scripts/syntax-check.sh <build folder> [path part, default /Tests/]
set -euo pipefail
build=${1:?usage: scripts/syntax-check.sh <build folder> [path part]}
part=${2:-/Tests/}
jobs=${ZUN_JOBS:-$(nproc)}
list=$(mktemp)
trap 'rm -f "$list"' EXIT
python3 - "$build/compile_commands.json" "$part" >"$list" <<'PY'
import json, os, shlex, sys
entries = json.load(open(sys.argv[1]))
for e in entries:
    # Generated files (embedded resources) exist only once built; they hold data.
    if sys.argv[2] not in e["file"] or not os.path.exists(e["file"]):
        continue
    args = shlex.split(e["command"]) if "command" in e else e["arguments"]
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif a in ("-MD", "-MMD", "-c"):
            pass
        else:
            out.append(a)
    out.insert(1, "-fsyntax-only")
    print("cd %s && %s" % (shlex.quote(e["directory"]), " ".join(shlex.quote(a) for a in out)))
PY
# The shared precompiled GoogleTest header, when the build has one: parsing gtest
# is most of what reading a small test file costs.
if ninja -C "$build" -t targets all 2>/dev/null | grep -q '^zun_gtest_pch:'; then
  cmake --build "$build" --target zun_gtest_pch >/dev/null
fi
count=$(wc -l <"$list")
echo "reading $count files with $(head -1 "$list" | awk '{print $4}')"
# Each failing file prints its diagnostics; xargs exits non-zero if any failed.
xargs -d '\n' -P "$jobs" -I{} sh -c '{}' <"$list"
