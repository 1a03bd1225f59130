#!/usr/bin/env bash
# Key press to changed pixels: the game (interim viewer) under its own
# virtual X server, arrow keys sent through XTEST by bench_key_latency.
#   bench/key_latency.sh [build dir] [trials]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
trials=${2:-40}
game=$(mktemp -d)
run=$(mktemp -d)
chmod 700 "$run"
xpid=""; gpid=""
cleanup() {
  [ -n "$gpid" ] && kill -TERM "$gpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill -TERM "$xpid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$game" "$run"
}
trap cleanup EXIT
cp -r "$build/game/." "$game/"
rm -f "$game/DODIZO.INI"
d=90
while [ -e "/tmp/.X$d-lock" ] || [ -e "/tmp/.X11-unix/X$d" ]; do d=$((d + 1)); done
Xvfb ":$d" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$d" ] && break; sleep 0.1; done
env DISPLAY=":$d" XDG_RUNTIME_DIR="$run" DODIZO_GAME_DIR="$game" SDL_AUDIODRIVER=dummy ${DZ_IDLE_ENV:-} \
  "$build/game/dodizo" >/dev/null 2>&1 &
gpid=$!
sleep "${DZ_SETTLE:-4}"
DISPLAY=":$d" "$build/bench/bench_key_latency" "$trials"
