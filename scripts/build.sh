#!/usr/bin/env bash
# Configures and builds into build/ (or $DZ_BUILD_DIR). Extra arguments go to
# the configure step, e.g. -DDZ_WERROR=ON.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${DZ_BUILD_DIR:-$top/build}
"$top/scripts/deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
