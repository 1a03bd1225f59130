#!/usr/bin/env bash
# Configures and builds into build/ (or $DZ_BUILD_DIR).
#   scripts/build.sh                  # everything (game, tests, benchmarks)
#   scripts/build.sh dodizo           # only the named targets
#   scripts/build.sh -DDZ_WERROR=ON   # arguments starting with -D go to the configure step
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${DZ_BUILD_DIR:-$top/build}
"$top/scripts/deps.sh"
defines=()
targets=()
for a in "$@"; do
  case $a in
    -D*) defines+=("$a") ;;
    *) targets+=(--target "$a") ;;
  esac
done
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${defines[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
