#!/usr/bin/env bash
# Compiler launcher of the shared precompiled GoogleTest header with clang (see
# zun_gtest_pch in cmake/Zun.cmake): writes a header whose bytes do not depend on
# the folder of the checkout, so that ccache, which hashes the header's bytes into
# every test file's key, hits in a clone in another folder. clang records the
# output's folder (unless it writes to standard output), the working folder
# (unless -working-directory says otherwise) and the include folders; the header
# needs none of the project's include folders.
# Usage (as CMake calls a launcher): pch-compile.sh <compiler> <arguments...>
set -euo pipefail
args=()
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    -o)
      out=$2
      args+=(-o -)
      shift 2
      ;;
    -MF)
      # Relative names would be taken from "/" below.
      case "$2" in
        /*) args+=(-MF "$2") ;;
        *) args+=(-MF "$PWD/$2") ;;
      esac
      shift 2
      ;;
    -I)
      shift 2
      ;;
    -I*)
      shift
      ;;
    *)
      args+=("$1")
      shift
      ;;
  esac
done
if [ -z "$out" ]; then
  echo "pch-compile.sh: no -o in the command" >&2
  exit 2
fi
"${args[@]}" -working-directory=/ >"$out.tmp"
mv -f "$out.tmp" "$out"
