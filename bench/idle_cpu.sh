#!/usr/bin/env bash
# Whole-process idle check: runs the game for a few seconds under a virtual
# X server while it waits for input, and reports the CPU share it used.
#   bench/idle_cpu.sh [build dir] [seconds]
# The game runs in a copy of the game folder with a lock folder of its own
# (XDG_RUNTIME_DIR), so a copy of the game already running elsewhere does
# not make this one end at once. A run that did not last the whole time
# fails: its figure would not be an idle one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
secs=${2:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
game="$work/game"
run="$work/run"
mkdir -p "$game" "$run"
chmod 700 "$run"
cp -r "$build/game/." "$game/"
rm -f "$game/DODIZO.INI"
status=0
env DODIZO_GAME_DIR="$game" XDG_RUNTIME_DIR="$run" SDL_AUDIODRIVER=dummy ${DZ_IDLE_ENV:-} \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  /usr/bin/time -o "$work/time" -f "%U %S %e" \
  timeout -k 3 -s TERM "$secs" "$build/game/dodizo" >"$work/out" 2>&1 || status=$?
# timeout ends with 124 when it had to stop the game: it stayed up.
if [ "$status" -ne 124 ]; then
  echo "idle_cpu: the game ended by itself (status $status) before $secs s; no measurement" >&2
  tail -n 20 "$work/out" >&2 || true
  exit 1
fi
read -r user sys elapsed < <(tail -n 1 "$work/time")
awk -v u="$user" -v s="$sys" -v e="$elapsed" \
  'BEGIN { printf "user %.2fs sys %.2fs over %.1fs: %.1f%% of one core\n", u, s, e, 100 * (u + s) / e }'
