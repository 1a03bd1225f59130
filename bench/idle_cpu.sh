#!/usr/bin/env bash
# Whole-process idle check: runs the game under its own virtual X server
# while it waits for input, and reports the CPU share of the game and of the
# X server over the measured span (after a settling time).
#   bench/idle_cpu.sh [build dir] [seconds]
# DZ_IDLE_HOLD=<key>: that key is held down during the measurement (with
# DZ_IDLE_ENV="DODIZO_QUICK_PLAY=1" DZ_IDLE_CLICKS=0 DZ_IDLE_HOLD=d: the play
# scene with the world standing still).
# DZ_IDLE_ENV: extra environment for the game; DZ_IDLE_PROGRAM: another
# program to measure the same way (bench_bare_window for the reference);
# DZ_GAME_INI: the settings file to start with. The game starts in the play
# scene on MAP01, where the world runs at the settings' game speed (1
# without a settings file):
#   DZ_GAME_INI=$'[Environ]\nGameSpeed=5' bench/idle_cpu.sh
# DZ_IDLE_LINK=1 (DZ_GAME_INI applies to both): two games connected on their preparation screens
# (scripts/link_pair.sh, as root), each measured, then one of them again on
# its preparation screen standalone after the link was lost.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
secs=${2:-20}
if [ -n "${DZ_IDLE_LINK:-}" ]; then
  shots=$(mktemp -d)
  trap 'rm -rf "$shots"' EXIT
  DZ_PAIR_IDLE=$secs "$top/scripts/link_pair.sh" "$build" "$shots" | sed -n 's/^link_pair: \(.* of one core\)$/\1/p'
  exit "${PIPESTATUS[0]}"
fi
settle=${DZ_IDLE_SETTLE:-4}
prog=${DZ_IDLE_PROGRAM:-$build/game/dodizo}
. "$top/bench/game_under_xvfb.sh"
start_under_xvfb "$build" "$prog" "$settle"
clicks=${DZ_IDLE_CLICKS:-4}
if [ "$clicks" -gt 0 ]; then
  DISPLAY=":$d" "$build/bench/bench_xclick" "$clicks" 700
  sleep 2
fi

# A run that did not last the whole time fails: its figure would not be an idle one.
alive() {
  if ! kill -0 "$gpid" 2>/dev/null; then
    echo "idle_cpu: $(basename "$prog") ended by itself before the measurement was over; no figure" >&2
    exit 1
  fi
}
alive
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
wakeups() { awk '/^voluntary_ctxt_switches|^nonvoluntary_ctxt_switches/ { n += $2 } END { print n }' /proc/"$1"/task/*/status; }
hz=$(getconf CLK_TCK)
if [ -n "${DZ_IDLE_HOLD:-}" ]; then
  DISPLAY=":$d" "$build/bench/bench_xclick" hold "$DZ_IDLE_HOLD" $(( (secs + 2) * 1000 )) &
  sleep 1
fi
g0=$(ticks "$gpid"); x0=$(ticks "$xpid"); w0=$(wakeups "$gpid"); t0=$(date +%s.%N)
sleep "$secs"
alive
g1=$(ticks "$gpid"); x1=$(ticks "$xpid"); w1=$(wakeups "$gpid"); t1=$(date +%s.%N)
awk -v g=$((g1 - g0)) -v x=$((x1 - x0)) -v w=$((w1 - w0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" -v p="$(basename "$prog")" \
  'BEGIN { e = t1 - t0; printf "%s over %.1fs: program %.2f%%, X server %.2f%%, together %.2f%% of one core; %.0f context switches/s\n", p, e, 100 * g / hz / e, 100 * x / hz / e, 100 * (g + x) / hz / e, w / e }'
