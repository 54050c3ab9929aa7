#!/usr/bin/env bash
# Has the compiler of a configured build read every test file without building it:
# each test file's own compile command, -fsyntax-only in place of the object. The
# test command's Release build (g++) builds only a few tests, and its sanitizer
# build compiles them with clang: this keeps g++ reading all of them, at a part
# of the cost of compiling them. The fuzz targets are read too: the Release build
# leaves them out, as it leaves out the tests.
#
# Files that share a compile command are read in batches: one source that includes
# the batch's headers first, then each test file inside a namespace of its own, so
# that their file-local names do not meet. Most of what reading a test file costs is
# the shared headers and GoogleTest's templates, which a batch reads once. A batch
# that fails is read again file by file, and only those readings count, so a name
# that two files share, or a macro one file's headers bring, never fails the check.
# Files that open namespaces the wrapping would move (zun, std, testing), define
# macros, test their own conditions or give a C name (a fuzz target's entry) are
# always read alone. Files that include X11's headers are batched among themselves:
# its macros (Bool among them) would meet the others.
# Usage: scripts/syntax-check.sh <build folder> [path pattern, a Python regular
#   expression searched in each file's path; default /(Tests|Fuzz)/]
#   ZUN_SYNTAX_BATCH=N   files per batch (default 8; 1 reads every file alone)
set -euo pipefail
build=${1:?usage: scripts/syntax-check.sh <build folder> [path pattern]}
part=${2:-/(Tests|Fuzz)/}
jobs=${ZUN_JOBS:-$(nproc)}
batch=${ZUN_SYNTAX_BATCH:-8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One line per reading: "<files, comma-separated>\t<folder>\t<command>".
python3 - "$build/compile_commands.json" "$part" "$work" "$batch" >"$work/list" <<'PY'
import collections, json, os, re, shlex, sys
commands, part, work, size = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
groups = collections.OrderedDict()
for e in json.load(open(commands)):
    f = e["file"]
    # Generated files (embedded resources) exist only once built; they hold data.
    if not re.search(part, f) or not os.path.exists(f):
        continue
    args = shlex.split(e["command"]) if "command" in e else e["arguments"]
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif a in ("-MD", "-MMD", "-c") or a == f:
            pass
        else:
            out.append(a)
    out.insert(1, "-fsyntax-only")
    groups.setdefault((e["directory"], tuple(out)), []).append(f)

alone = re.compile(r"^\s*(namespace\s+(zun|zuntest|std|testing)\b|#\s*(define|if)|extern\s+\"C\")", re.M)
x11 = re.compile(r"^\s*#\s*include\s*[<\"].*X11", re.M)
include = re.compile(r'^\s*#\s*include\s*([<"])(.*)[>"]')
def line(files, folder, args):
    print("%s\t%s\t%s" % (",".join(files), folder, " ".join(shlex.quote(a) for a in args)))

n = 0
for (folder, args), files in groups.items():
    text = {f: open(f, errors="replace").read() for f in files}
    single = [f for f in files if alone.search(text[f])]
    chunks = []
    for kind in (True, False):
        rest = [f for f in files if f not in single and bool(x11.search(text[f])) == kind]
        chunks += [rest[i:i + size] for i in range(0, len(rest), size)]
    for f in single + [c[0] for c in chunks if len(c) == 1]:
        line([f], folder, args + (f,))
    for chunk in (c for c in chunks if len(c) > 1):
        n += 1
        path = os.path.join(work, "read%03d.cpp" % n)
        head, seen = [], set()
        for f in chunk:
            for text in open(f, errors="replace"):
                m = include.match(text)
                if not m:
                    continue
                name = m.group(2)
                near = os.path.join(os.path.dirname(f), name)
                if m.group(1) == '"' and os.path.exists(near):
                    name = os.path.abspath(near)
                spelled = '#include "%s"' % name if m.group(1) == '"' else "#include <%s>" % name
                if spelled not in seen:
                    seen.add(spelled)
                    head.append(spelled)
        body = "\n".join(head) + "\n"
        for k, f in enumerate(chunk):
            body += 'namespace zun_read_%d {\n#include "%s"\n}\n' % (k, f)
        open(path, "w").write(body)
        # Types of a file's anonymous namespace are in an included file here, which
        # g++ warns about only then; the file alone never meets it.
        line(chunk, folder, args + ("-Wno-subobject-linkage", path))
PY
# The shared precompiled GoogleTest header, when the build has one: parsing gtest
# is most of what reading a small test file costs.
if ninja -C "$build" -t targets all 2>/dev/null | grep -q '^zun_gtest_pch:'; then
  cmake --build "$build" --target zun_gtest_pch >/dev/null
fi
files=$(cut -f1 "$work/list" | tr ',' '\n' | wc -l)
echo "reading $files files in $(wc -l <"$work/list") readings with $(head -1 "$work/list" | cut -f3 | awk '{print $1}')"
# read_one INDEX: one reading; a failed batch leaves its files for reading alone,
# a failed single file prints its diagnostics and fails.
read_one() {
  local files folder command
  IFS=$'\t' read -r files folder command < <(sed -n "$1p" "$work/list")
  local began=$SECONDS
  if (cd "$folder" && eval "$command") >"$work/out.$1" 2>&1; then
    [ -z "${ZUN_SYNTAX_TIMES:-}" ] || echo "read in $((SECONDS - began)) s: $files"
    return 0
  fi
  if [[ $files == *,* ]]; then
    # Said, so that the batch's meeting names can be mended: it costs a reading.
    echo "batch read again alone: ${files%%,*} and $(($(tr -cd , <<<"$files" | wc -c))) more:" \
      "$(grep -m1 -E 'error|warning' "$work/out.$1" | cut -c1-300)"
    echo "$1" >>"$work/retry"
    return 0
  fi
  cat "$work/out.$1"
  return 1
}
export work
export -f read_one
status=0
seq 1 "$(wc -l <"$work/list")" | xargs -P "$jobs" -I{} bash -c 'read_one {}' || status=$?
if [ -s "$work/retry" ]; then
  # A batch's files read one by one, with the batch's own command for each.
  python3 - "$work/list" "$work/retry" >"$work/list2" <<'PY'
import shlex, sys
rows = open(sys.argv[1]).read().splitlines()
for i in open(sys.argv[2]).read().split():
    files, folder, command = rows[int(i) - 1].split("\t")
    args = shlex.split(command)[:-2]
    for f in files.split(","):
        print("%s\t%s\t%s" % (f, folder, " ".join(shlex.quote(a) for a in args + [f])))
PY
  echo "read again alone: $(wc -l <"$work/list2") files of $(wc -l <"$work/retry") batches"
  mv "$work/list2" "$work/list"
  : >"$work/retry"
  seq 1 "$(wc -l <"$work/list")" | xargs -P "$jobs" -I{} bash -c 'read_one {}' || status=$?
fi
exit "$status"
