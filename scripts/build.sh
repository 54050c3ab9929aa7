#!/usr/bin/env bash
# Installs dependencies, builds everything in release mode (the plug-in bundle
# build/release/Quorvel.vst3 among it) and runs the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/ccache-env.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "${ZUN_JOBS:-$(nproc)}"
scripts/bench.sh build/release --benchmark_min_time=0.05 "$@"
# The main job: render the demonstration (quorvel-render without files) into
# build/demo.
mkdir -p build/demo
(cd build/demo && ../release/quorvel-render)
