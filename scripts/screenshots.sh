#!/usr/bin/env bash
# Screenshots of the game as a player sees it: runs the program under its own
# virtual X server in a fresh copy of the game folder, walks a scripted click
# session through the title, the corps creation, the preparation screen and
# the play scene (the save screen, the load of that save, the result screen),
# then the quick start at game speed 10 (battle panels and scenes), and saves
# the game window after every step as <out dir>/NNN_<what>.png. A
# development tool, not a test.
#   scripts/screenshots.sh [build dir] [out dir]
#   DZ_SHOT_WALKS="1 3" scripts/screenshots.sh   only the walks named
# Needs Xvfb and ImageMagick (import, convert); builds nothing itself
# (cmake --build build --target dodizo game_data game_data_av bench_xclick).
#
# Adding a stop: a line "stop <name> <seconds> <bench_xclick command>..."
# in one of the walks below runs the commands (several are separated by
# ";"), waits, and saves the window. Positions are game page coordinates
# (640 x 400; a click that opens a page of the command panel is a "drag"
# away from the icon, as a held button also picks the icon under it);
# "menu <letter> <y>" clicks the item y pixels below the top of
# the menu that Alt+letter opens (rows are 22 pixels apart, the first at 12).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
out=${2:-$top/build/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/[0-9][0-9]_*.png "$out"/[0-9][0-9][0-9]_*.png
for need in Xvfb import convert; do
  command -v "$need" >/dev/null || { echo "screenshots: $need is missing" >&2; exit 2; }
done
for f in "$build/game/dodizo" "$build/bench/bench_xclick" "$build/game/MAP01.RQA"; do
  [ -e "$f" ] || { echo "screenshots: $f is missing (build dodizo game_data game_data_av bench_xclick)" >&2; exit 2; }
done

trace=$(mktemp)
export DZ_IDLE_ENV="DODIZO_TRACE=$trace"
. "$top/bench/game_under_xvfb.sh"

n=0
X() { DISPLAY=":$d" "$build/bench/bench_xclick" "$@"; }

# Saves the game window (with any dialog or menu over it) as NNN_<name>.png.
shot() {
  local g
  g=$(X geometry) || { echo "screenshots: no game window for $1" >&2; return 0; }
  set -- "$1" $g
  n=$((n + 1))
  local file
  file=$(printf '%s/%03d_%s.png' "$out" "$n" "$1")
  DISPLAY=":$d" import -window root -crop "${4}x${5}+${2}+${3}" +repage "$file"
  echo "$(basename "$file")"
}

# stop <name> <seconds> [bench_xclick command...]
stop() {
  local name=$1 secs=$2
  shift 2
  alive
  if [ $# -gt 0 ]; then X "$@" || echo "screenshots: $name: input failed" >&2; fi
  sleep "$secs"
  shot "$name"
}

alive() {
  if ! kill -0 "$gpid" 2>/dev/null; then
    echo "screenshots: the game ended by itself (last picture $n)" >&2
    exit 1
  fi
}

# Waits up to <seconds> for a start-up stage mark.
wait_mark() {
  for _ in $(seq $(($2 * 10))); do
    grep -q " $1\$" "$trace" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "screenshots: no '$1' mark after $2 s" >&2
}

stop_game() {
  kill -TERM "$gpid" 2>/dev/null || true
  kill -TERM "$xpid" 2>/dev/null || true
  wait 2>/dev/null || true
  gpid=""; xpid=""
}

# The information screens of the 情報 menu, each closed again:
# info_menu <side> <first row> (rows 1 to 9; the preparation screen has the
# first four greyed).
info_menu() {
  local side=$1 row=1
  for what in unit_table found_units unit_map view_units weapon_data unit_types land_types income situation; do
    if [ "$row" -ge "$2" ]; then
      stop "${side}_info_${what}" 1.5 menu i $((12 + 22 * (row - 1)))
      # Some screens miss an early Escape: a right click on the empty foot of
      # the right panel too (the title row is the map's top edge).
      stop "${side}_info_${what}_closed" 1.0 key Escape \; wait 600 \; rclick 570 392
    fi
    row=$((row + 1))
  done
}

# DZ_SHOT_WALKS: which walks to run (all by default), e.g. "3".
want() { case " ${DZ_SHOT_WALKS:-1 2 3} " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

# ---------------------------------------------------------------- walk 1:
# a new user disk, the preparation screen, the play scene.
if want 1; then
start_under_xvfb "$build" "$build/game/dodizo" 2
stop opening 0.5
stop opening_clicked 1.2 click 320 200
X click 320 200
wait_mark title-menu 15
stop title_menu 0.8
stop user_disk 1.0 click 315 358
stop slot_chosen 1.0 click 466 173
stop corps_name_typed 0.5 click 276 378 \; type Alpha
stop corps_name_entered 0.8 key Return
stop user_name_entered 1.0 type Bob \; key Return
stop corps_type_chosen 1.0 click 490 156
stop user_disk_written 1.5 click 195 278
stop title_again 2.5 click 320 250
stop title_menu_again 1.5 click 320 250
stop preparation 2.0 click 315 325
stop game_mode_menu 1.0 click 565 172
# The game-mode popup at the pointer: the standard game is its first item.
stop game_mode 1.0 popup 12
stop map_list 1.5 click 565 194
stop map_loaded 1.5 click 150 66
stop country_menu 1.2 click 565 216
stop country_chosen 1.5 click 540 218
stop auto_deployed 1.5 menu a 122
info_menu prep 5
stop start_confirm 1.2 click 565 260
stop play_scene 3.0 click 560 280
stop play_running 2.0
stop command_panel 1.5 click 288 209
stop panel_supply_page 1.0 drag 518 172 560 370
stop panel_back 0.8 key Escape
stop panel_combat_page 1.0 drag 550 172 560 370
stop panel_back2 0.8 key Escape
stop panel_capture_page 1.0 drag 582 172 560 370
stop panel_back3 0.8 key Escape
stop panel_orders_page 1.0 drag 614 172 560 370
stop panel_back4 0.8 key Escape
stop panel_weapon_card 1.2 click 582 194
stop panel_weapon_card_closed 0.8 key Escape
stop panel_legend 1.2 click 614 194
stop panel_legend_closed 0.8 key Escape
stop order_move_icon 1.0 drag 614 172 560 370 \; wait 600 \; drag 518 172 560 370
stop order_target_clicked 1.5 click 200 240
stop order_running 2.0
info_menu game 1
stop news_history 1.5 menu i 210 \; wait 400 \; popup 12
stop news_history_closed 1.0 key Escape
stop news_by_unit 1.5 menu i 210 \; wait 400 \; popup 34
stop news_by_unit_closed 1.0 key Escape
stop news_filter 1.5 menu i 210 \; wait 400 \; popup 56
stop news_filter_closed 1.0 key Escape
stop file_menu 0.8 key alt+f
stop view_menu 0.8 key Escape \; wait 200 \; key alt+v
stop options_menu 0.8 key Escape \; wait 200 \; key alt+s
stop game_speed 1.2 key Escape \; wait 200 \; menu s 76
stop game_speed_closed 1.0 key Escape
# The save screen and its first row (NEW FILE) clicked: the game is
# written with the comment the game makes.
stop save_screen 1.5 key ctrl+s
stop save_written 1.5 click 200 66
# Back to the preparation screen (the confirm box's OK button) and the
# saved game loaded again from its browser.
stop back_to_start_confirm 1.2 menu f 126
stop back_to_start 2.5 click 481 88
stop load_browser 1.5 key ctrl+o
stop load_chosen 2.5 click 200 66
stop loaded_start_confirm 1.2 click 565 260
stop loaded_play 3.0 click 560 280
# The retreat ends the game as a defeat: the result screen.
stop retreat_confirm 1.2 menu f 148
stop result_screen 3.0 click 481 88
stop result_screen_later 3.0
stop_game
fi

# ---------------------------------------------------------------- walk 2:
# the quick start on MAP01 (army 1 with the map's own units): carriers and
# other armies' units.
if want 2; then
rm -rf "${game:?}"/*
: >"$trace"
DZ_IDLE_ENV="DODIZO_TRACE=$trace DODIZO_QUICK_PLAY=1" start_under_xvfb "$build" "$build/game/dodizo" 3
stop quick_play 0.5
stop quick_overview_click 1.2 click 545 65
stop quick_ship_panel 1.5 click 63 258
stop quick_weapon_card 1.5 click 582 194
stop quick_weapon_card_closed 1.0 key Escape
stop quick_ship_panel_closed 1.0 key Escape
stop help_game_start 1.5 menu h 12
stop help_game_start_closed 1.0 key Escape \; wait 600 \; rclick 570 392
stop help_unit_commands 1.5 menu h 34
stop help_unit_commands_closed 1.0 key Escape \; wait 600 \; rclick 570 392
stop quick_unit_table 1.5 menu i 12
stop quick_unit_table_closed 1.0 key Escape
stop quick_running 3.0
stop_game
fi

# ---------------------------------------------------------------- walk 3:
# the quick start at game speed 10: the computer armies move and fight by
# themselves; their fights first as summary panels, then as scenes.
if want 3; then
rm -rf "${game:?}"/*
: >"$trace"
DZ_GAME_INI=$'[Environ]\nGameSpeed=10' DZ_IDLE_ENV="DODIZO_TRACE=$trace DODIZO_QUICK_PLAY=1" \
  start_under_xvfb "$build" "$build/game/dodizo" 3
stop fast_play 0.5
stop battle_mode_menu 1.0 menu v 78
stop battle_mode_simple 0.8 popup 34
stop other_battles_on 0.8 menu v 100
# The first fights come about a minute in (game time near 02:00).
stop fast_waiting 45.0
for i in 1 2 3 4 5 6; do stop "battle_panel_$i" 3.0; done
stop battle_mode_real 1.0 menu v 78 \; wait 400 \; popup 12
for i in 1 2 3 4 5 6; do stop "battle_scene_$i" 3.0; done
stop_game
fi
# Not reached yet: the carried-unit chooser (no unit of MAP01 starts aboard
# a carrier) and an enemy unit's information panel (the enemies seen move
# too fast to be clicked at a fixed place).
echo "screenshots: $n pictures in $out"
