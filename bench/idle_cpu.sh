#!/usr/bin/env bash
# Whole-process idle check: runs the game for a few seconds under a virtual
# X server while it waits for input, and reports the CPU share it used.
#   bench/idle_cpu.sh [build dir] [seconds]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
secs=${2:-10}
game=$(mktemp -d)
trap 'rm -rf "$game"' EXIT
cp -r "$build/game/." "$game/"
rm -f "$game/DODIZO.INI"
out=$(env DODIZO_GAME_DIR="$game" SDL_AUDIODRIVER=dummy ${DZ_IDLE_ENV:-} \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  /usr/bin/time -f "%U %S %e" timeout -k 3 -s TERM "$secs" "$build/game/dodizo" 2>&1 >/dev/null | tail -1 || true)
read -r user sys elapsed <<<"$out"
awk -v u="$user" -v s="$sys" -v e="$elapsed" \
  'BEGIN { printf "user %.2fs sys %.2fs over %.1fs: %.1f%% of one core\n", u, s, e, 100 * (u + s) / e }'
