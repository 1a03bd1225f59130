#!/usr/bin/env bash
# Whole-process game pace: the play scene on MAP01 (quick start, every
# computer army moving and fighting) under a private virtual X server at a
# given game speed, measured by the game-hour marks the program writes
# (DODIZO_TRACE): game minutes per wall second between the first and the
# last hour mark of the run, and the program's CPU share. Speeds 1 to 9 wait
# 1000 / speed ms per game minute at least; 10 waits for nothing.
#   bench/game_speed.sh [build dir] [speed] [seconds at most]
# The run ends once three hour marks (two whole game hours) were written, or
# at the time limit (by default three game hours at the nominal pace and 60 s
# more, at least 150 s: at speed 10 the animated battle scenes of the first
# hours can stretch one game hour beyond a minute). A run that reached one
# whole game hour measures over the hours it has; one that did not reports
# the bound its time gives (fewer than 60 game minutes in that span).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
speed=${2:-10}
nominal=$(( speed >= 10 ? 0 : 180 * (1000 / speed) / 1000 ))
limit=${3:-$(( nominal + 60 > 150 ? nominal + 60 : 150 ))}
trace=$(mktemp)
DZ_GAME_INI=$'[Environ]\nGameSpeed='"$speed"
DZ_IDLE_ENV="DODIZO_TRACE=$trace DODIZO_QUICK_PLAY=1"
. "$top/bench/game_under_xvfb.sh"
# The trace goes with the X server and the game, also when the run fails.
trap 'cleanup; rm -f "$trace"' EXIT
start_under_xvfb "$build" "$build/game/dodizo" 1
ticks() { awk '{ print $14 + $15 }' "/proc/$gpid/stat"; }
hours() { grep -c ' game-hour$' "$trace" || true; }
t0=$(ticks)
begin=$(date +%s%3N)
while [ "$(hours)" -lt 3 ] && [ $(( $(date +%s%3N) - begin )) -lt $(( limit * 1000 )) ]; do
  kill -0 "$gpid" 2>/dev/null || { echo "game_speed: the game ended during the run" >&2; exit 1; }
  sleep 0.2
done
t1=$(ticks)
end=$(date +%s%3N)
kill -0 "$gpid" 2>/dev/null || { echo "game_speed: the game ended during the run" >&2; exit 1; }
hz=$(getconf CLK_TCK)
{ grep ' game-hour$' "$trace" || true; } | awk -v speed="$speed" -v cpu="$(( (t1 - t0) * 100 / hz ))" -v ms="$((end - begin))" \
  -v started="$started_ms" -v end="$end" '
  NR == 1 { first = $1 } { last = $1; n = NR }
  END {
    nominal = speed >= 10 ? "no wait" : int(1000 / speed) " ms a minute"
    share = cpu * 1000.0 / ms
    if (n >= 2) {
      printf "speed %d: %d game hours between the first and last hour marks in %.1f s: %.1f game minutes/s (nominal %s), program %.1f%% of one core\n",
             speed, n - 1, (last - first) / 1000.0, (n - 1) * 60000.0 / (last - first), nominal, share
    } else {
      # Not one whole game hour: the time since the last mark (or since the
      # start) held fewer than 60 game minutes.
      from = n == 1 ? first : started
      printf "speed %d: fewer than 60 game minutes in the %.1f s %s: below %.2f game minutes/s (nominal %s), program %.1f%% of one core\n",
             speed, (end - from) / 1000.0, n == 1 ? "after the first hour mark" : "of the run", 60000.0 / (end - from), nominal, share
    }
  }'
