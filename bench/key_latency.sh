#!/usr/bin/env bash
# Key press to changed pixels: the play scene on MAP01 (quick start) under
# its own virtual X server, the map-size keys sent through XTEST by
# bench_key_latency; fails when a press goes unanswered.
#   bench/key_latency.sh [build dir] [trials]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
trials=${2:-40}
DZ_IDLE_ENV="DODIZO_QUICK_PLAY=1"
. "$top/bench/game_under_xvfb.sh"
start_under_xvfb "$build" "$build/game/dodizo" "${DZ_SETTLE:-4}"
DISPLAY=":$d" "$build/bench/bench_key_latency" "$trials"
