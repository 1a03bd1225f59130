#!/usr/bin/env bash
# Key press to changed pixels: the game (interim viewer) under its own
# virtual X server, arrow keys sent through XTEST by bench_key_latency.
#   bench/key_latency.sh [build dir] [trials]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
trials=${2:-40}
. "$top/bench/game_under_xvfb.sh"
start_under_xvfb "$build" "$build/game/dodizo" "${DZ_SETTLE:-4}"
DISPLAY=":$d" "$build/bench/bench_key_latency" "$trials"
