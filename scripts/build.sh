#!/usr/bin/env bash
# Configures and builds into build/ (or $DZ_BUILD_DIR).
#   scripts/build.sh            # everything (game, tests, benchmarks)
#   scripts/build.sh dodizo     # only the named targets
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${DZ_BUILD_DIR:-$top/build}
"$top/scripts/deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
