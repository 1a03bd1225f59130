#!/usr/bin/env bash
# Whole-process game pace: the play scene on MAP01 (quick start, every
# computer army moving and fighting) under a private virtual X server at a
# given game speed, measured by the game-hour marks the program writes
# (DODIZO_TRACE): game minutes per wall second over the measured span, and
# the program's CPU share. Speeds 1 to 9 wait 1000 / speed ms per game
# minute at least; 10 waits for nothing.
#   bench/game_speed.sh [build dir] [speed] [seconds]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
speed=${2:-10}
# By default long enough for three game hours at the nominal pace (and at
# least 30 s), so that the span between the first and last hour marks holds
# two game hours at every speed.
nominal=$(( speed >= 10 ? 0 : 180 * (1000 / speed) / 1000 ))
seconds=${3:-$(( nominal + 10 > 30 ? nominal + 10 : 30 ))}
trace=$(mktemp)
DZ_GAME_INI=$'[Environ]\nGameSpeed='"$speed"
DZ_IDLE_ENV="DODIZO_TRACE=$trace DODIZO_QUICK_PLAY=1"
. "$top/bench/game_under_xvfb.sh"
# The trace goes with the X server and the game, also when the run fails.
trap 'cleanup; rm -f "$trace"' EXIT
start_under_xvfb "$build" "$build/game/dodizo" 1
ticks() { awk '{ print $14 + $15 }' "/proc/$gpid/stat"; }
t0=$(ticks)
sleep "$seconds"
t1=$(ticks)
kill -0 "$gpid" 2>/dev/null || { echo "game_speed: the game ended during the run" >&2; exit 1; }
hz=$(getconf CLK_TCK)
grep ' game-hour$' "$trace" | awk -v speed="$speed" -v cpu="$(( (t1 - t0) * 100 / hz ))" -v secs="$seconds" '
  NR == 1 { first = $1 } { last = $1; n = NR }
  END {
    if (n < 2) { print "game_speed: fewer than two game hours in the run" > "/dev/stderr"; exit 1 }
    printf "speed %d: %d game hours, %.1f game minutes/s (nominal %s), program %.1f%% of one core\n",
           speed, n, (n - 1) * 60000.0 / (last - first), (speed >= 10 ? "no wait" : int(1000 / speed) " ms a minute"), cpu / secs
  }'
rm -f "$trace"
