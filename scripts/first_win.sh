#!/usr/bin/env bash
# A new player's first game, by clicks and keys alone, in the real window
# under a private virtual X server with a fresh copy of the game folder:
# the opening clicked away, a new corps on the user disk (slot 1, land
# corps), the standard game on MAP01, the country row (whose hint says to
# buy first), weapons bought with its funds, the first country, automatic
# deployment, the start (whose hint says manual units wait), every corps
# unit set to AUTO in its command panel (from the unit table), the simple battle
# display and game speed 10, then the game runs by itself until it ends. The
# result screen is saved and clicked away, back to the preparation screen.
# A screenshot of the window after every step goes to
# <out dir>/NN_<what>.png. Ends 0 only when the result screen showed a won
# game (the program's own trace marks say which), 1 on a lost game, a game
# that ended by itself or the time limit, 2 when something is missing.
# Takes game time (a few minutes); not a test.
#   scripts/first_win.sh [out dir]         (default: a new temporary folder)
# DZ_BUILD_DIR: the build (default build/; needs the targets dodizo,
# game_data, game_data_av and bench_xclick). DZ_FIRST_WIN_LIMIT: the wall
# seconds the game may run after the start (default 900).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${DZ_BUILD_DIR:-$top/build}" && pwd)
limit=${DZ_FIRST_WIN_LIMIT:-900}
if [ $# -ge 1 ]; then
  out=$1
else
  out=$(mktemp -d "${TMPDIR:-/tmp}/first_win.XXXXXX")
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
echo "first_win: screenshots go to $out"
rm -f "$out"/[0-9][0-9]_*.png
for need in Xvfb import; do
  command -v "$need" >/dev/null || { echo "first_win: $need is missing" >&2; exit 2; }
done
for f in "$build/game/dodizo" "$build/bench/bench_xclick" "$build/game/MAP01.RQA"; do
  [ -e "$f" ] || { echo "first_win: $f is missing (build dodizo game_data game_data_av bench_xclick)" >&2; exit 2; }
done

trace=$(mktemp)
export DZ_IDLE_ENV="DODIZO_TRACE=$trace"
. "$top/bench/game_under_xvfb.sh"
trap 'cleanup; rm -f "$trace"' EXIT

X() { DISPLAY=":$d" "$build/bench/bench_xclick" "$@"; }

n=0
# shot <name>: the game window with any dialog or menu over it.
shot() {
  local g file
  g=$(X geometry) || { echo "first_win: no game window for $1" >&2; return 0; }
  # shellcheck disable=SC2086 # the four numbers, split
  set -- "$1" $g
  n=$((n + 1))
  file=$(printf '%s/%02d_%s.png' "$out" "$n" "$1")
  DISPLAY=":$d" import -window root -crop "${4}x${5}+${2}+${3}" +repage "$file"
  echo "first_win: $(basename "$file")"
}

alive() {
  kill -0 "$gpid" 2>/dev/null || { echo "first_win: the game ended by itself (last picture $n)" >&2; exit 1; }
}

# step <name> <seconds> [bench_xclick command...]: input, a pause, a picture.
step() {
  local name=$1 secs=$2
  shift 2
  alive
  if [ $# -gt 0 ]; then X "$@" || echo "first_win: $name: input failed" >&2; fi
  sleep "$secs"
  shot "$name"
}

marks() { grep -c " $1\$" "$trace" 2>/dev/null || true; }

# wait_mark <stage> <seconds> [count]: until the stage was marked count times.
wait_mark() {
  local want=${3:-1}
  for _ in $(seq $(($2 * 10))); do
    [ "$(marks "$1")" -ge "$want" ] && return 0
    sleep 0.1
  done
  echo "first_win: no '$1' mark after $2 s" >&2
  return 1
}

start_under_xvfb "$build" "$build/game/dodizo" 2

# The opening: the notice says a click goes on.
step opening 0.5
X click 320 200; sleep 1.2; X click 320 200
wait_mark title-menu 20
step title_menu 0.8

# A new corps on the user disk: slot 1, its name, the user's name, the
# weapon type 陸上部隊 (the first of the four), 決定.
step user_disk 1.0 click 315 358
step slot_1 1.0 click 466 173
step corps_name 0.5 click 276 378 \; type Hayate
step user_name 0.8 key Return \; wait 800 \; type Ken
step weapon_types 1.0 key Return
step land_corps 1.0 click 490 96
step user_disk_written 1.5 click 195 278
step title_again 2.5 click 320 250
step title_menu_again 1.5 click 320 250
alive
X click 315 325
wait_mark preparation 20
step preparation 1.5

# The set-up steps by their status rows: the standard game from the popup,
# MAP01 from the map list, then the country row: a fresh corps (its
# headquarters alone) is told once to buy units first, because the
# purchases close with the country; the box is closed with Return.
step game_mode_popup 1.0 click 565 172
step standard_game 1.0 popup 12
step map_list 1.5 click 565 194
step map01_loaded 2.0 click 150 66
alive
X click 565 216
wait_mark hint-buy 10
step hint_buy 0.5
step hint_buy_closed 1.0 key Return

# 軍管理 → 兵器購入: a click on a free row of the corps list opens the
# purchase list, a click on a weapon buys it. The headquarters is the
# corps' first unit already; 10000 funds buy three T-20, two T-10, two
# IFV-1, an AH-1 and an APC-2 (440 left).
step purchase_screen 1.5 menu a 34
# buy <corps row> <weapon row>: rows of both lists are 21 pixels apart.
buy() {
  alive
  X click 300 $((96 + 21 * ($1 - 1)))
  sleep 1.2
  [ "$1" -eq 2 ] && shot purchase_list
  X click 400 $((83 + 21 * ($2 - 1)))
  sleep 1.2
}
buy 2 7; buy 3 7; buy 4 7; buy 5 6; buy 6 6; buy 7 12; buy 8 3; buy 9 12; buy 10 11
step purchased 0.3
step purchase_closed 1.2 key Escape

# The first country (which puts the corps on its sortie; the message says
# purchases wait now), then 軍管理 → 自動配置.
step country_menu 1.2 click 565 216
step country_chosen 1.5 click 540 218
step sortie_message_closed 1.5 click 570 392
step auto_deployed 2.0 menu a 122
step start_confirm 1.2 click 565 260
alive
X click 560 280
# Deployed corps units start manual (MANU): as play starts the player is
# told once that they wait for orders; Return closes the box.
wait_mark hint-manual 20
step hint_manual 0.5
step play_started 1.0 key Return

# Deployed corps units start manual (MANU): each is set to AUTO through
# the unit table (情報 → 部隊表), whose row opens the unit's command panel;
# the computer player then commands them. The world stands still while the
# table and the panel are open.
for r in 1 2 3 4 5 6 7 8 9 10; do
  alive
  X menu i 12; sleep 1.2
  [ "$r" -eq 1 ] && shot unit_table
  X click 200 $((84 + 21 * (r - 1))); sleep 1.2
  [ "$r" -eq 2 ] && shot command_panel_manual
  X click 518 194; sleep 0.6
  [ "$r" -eq 2 ] && shot command_panel_auto
  X key Escape; sleep 0.8
done
step unit_table_all_auto 1.2 menu i 12
step unit_table_closed 0.8 key Escape

# The simple battle display (表示 → 戦闘モード → 簡易: summary panels in
# place of the animated scenes), then game speed 10 (the speed dialog's
# slider to its end).
step battle_mode_menu 1.0 menu v 78
step battle_mode_simple 1.0 popup 34
step speed_dialog 1.0 menu s 76
step speed_10 0.3 key End
step speed_set 1.0 key Return

# The game runs by itself: a picture every 30 s until the result screen.
started=$(date +%s)
last=$started
while [ "$(marks result-won)" -eq 0 ] && [ "$(marks result-lost)" -eq 0 ]; do
  alive
  now=$(date +%s)
  if [ $((now - started)) -ge "$limit" ]; then
    shot time_limit
    echo "first_win: no result after $limit s of play" >&2
    exit 1
  fi
  if [ $((now - last)) -ge 30 ]; then
    shot playing
    last=$now
  fi
  sleep 0.5
done
played=$(($(date +%s) - started))
hours=$(marks game-hour)
won=$(marks result-won)

# The result screen: the ending picture and the totals, then the unit
# pages scroll in at the right; a click books the outcome and leaves.
step result_screen 2.0
step result_pages 5.0
step result_pages_later 5.0
alive
X click 320 200
wait_mark result-booked 20
wait_mark preparation 20 2
step back_to_preparation 2.0

if [ "$won" -ge 1 ]; then
  echo "first_win: won after ${played} s of play, ${hours} game hours (day $((hours / 24 + 1)))"
  exit 0
fi
echo "first_win: lost after ${played} s of play, ${hours} game hours (day $((hours / 24 + 1)))" >&2
exit 1
