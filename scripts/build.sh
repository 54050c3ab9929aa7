#!/usr/bin/env bash
# Installs dependencies, builds the product in release mode (the libraries, the
# plug-in bundle build/release/Quorvel.vst3, the tools and quorvel-render) and runs
# the main job: a demonstration render into build/demo.
#   --with-tests   also build the test binaries and the fuzz targets
# Benchmarks are scripts/bench.sh; the test command is scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=OFF
for arg in "$@"; do
  case "$arg" in
    --with-tests) tests=ON ;;
    *) echo "usage: scripts/build.sh [--with-tests]" >&2; exit 2 ;;
  esac
done
scripts/install-deps.sh
source scripts/ccache-env.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZUN_TESTS=$tests -DZUN_FUZZ=$tests -DZUN_BENCH=OFF >/dev/null
cmake --build build/release -j "${ZUN_JOBS:-$(nproc)}"
# quorvel-render without files renders a generated signal through the first
# factory preset.
mkdir -p build/demo
(cd build/demo && ../release/quorvel-render)
