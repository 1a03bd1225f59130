#!/usr/bin/env bash
# Start-up to the title menu, whole process under a private virtual X
# server: the program is started with a click every 50 ms (each skips one
# stage of the opening), and the stage marks it writes (DODIZO_TRACE) tell
# when the window, the settings, the tables and the title menu came.
#   bench/startup_title.sh [build dir] [runs]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-5}
for n in $(seq "$runs"); do
  (
    trace=$(mktemp)
    DZ_IDLE_ENV="DODIZO_TRACE=$trace"
    . "$top/bench/game_under_xvfb.sh"
    start_under_xvfb "$build" "$build/game/dodizo" 0
    for _ in $(seq 200); do
      grep -q title-menu "$trace" 2>/dev/null && break
      DISPLAY=":$d" "$build/bench/bench_xclick" 1 0 >/dev/null 2>&1 || true
      sleep 0.05
    done
    if ! grep -q title-menu "$trace"; then
      echo "startup_title: no title menu within 10 s" >&2
      exit 1
    fi
    awk -v t0="$started_ms" -v run="$n" '{ printf "%s%s +%d ms", (NR == 1 ? "run " run ": " : ", "), $2, $1 - t0 } END { print "" }' "$trace"
    rm -f "$trace"
  )
done
