#!/usr/bin/env bash
# Copies the built bundle into the user's VST3 folder (~/.vst3), where Linux VST3
# hosts look for plug-ins. Usage: scripts/install-vst3.sh [build folder]
# (default build/release, as scripts/build.sh leaves it).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bundle="$build/Quorvel.vst3"
binary="$bundle/Contents/$(uname -m)-linux/Quorvel.so"
if [ ! -f "$binary" ]; then
  echo "No bundle at $bundle: build it first (scripts/build.sh)." >&2
  exit 1
fi
dest="$HOME/.vst3"
mkdir -p "$dest"
# Copied beside the old one and swapped in, so a failed copy leaves it intact.
rm -rf "$dest/Quorvel.vst3.new"
cp -R "$bundle" "$dest/Quorvel.vst3.new"
rm -rf "$dest/Quorvel.vst3"
mv "$dest/Quorvel.vst3.new" "$dest/Quorvel.vst3"
echo "Installed $dest/Quorvel.vst3"
