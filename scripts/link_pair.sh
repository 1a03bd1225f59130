#!/usr/bin/env bash
# Two games on one machine connect through their dialogs, by clicks: each
# runs under its own virtual X server in its own copy of the game folder
# with its own lock folder, both inside one private network namespace (so
# the game's ports cannot meet other users of the machine; needs root for
# unshare). Game A creates a corps and a network game, game B creates
# another corps and joins; screenshots of the host's wait dialog, the
# guest's session list, both preparation screens connected and a chat
# message each way go to
# <out dir>/NN_<side>_<what>.png. Then the game speed set on A shows in B's
# speed dialog, A is stopped (kill -STOP) and B must show the lost link
# within 30 s and come back to its preparation screen with its corps file
# unchanged; A, continued, does the same. A development tool, not a test.
#   scripts/link_pair.sh [build dir] [out dir]
# DZ_PAIR_PREP=1: after the chat, the two prepare a game together to the
# play scene's start in place of the lost link (see below).
# DZ_PAIR_PLAY=1 (implies DZ_PAIR_PREP, with land corps): each corps buys
# weapons first, and the two then play: every unit to the computer's
# command on both sides, chat each way, a save on each side, some game
# hours at speed 10 (DZ_PAIR_PLAY_SECONDS, default 120; each side's save
# is kept as <out dir>/save_<side>_<file>), the world hashes
# both traced every game hour compared, then B goes back to the
# preparation screen and A follows; DZ_PAIR_PULL=1: B is killed instead
# (DZ_PAIR_PULL=stop: stopped, then let go on once A has shown it)
# and A must show the lost link; DZ_PAIR_DECIDE=1: B's corps goes out with
# its headquarters alone and the game runs until an army falls (the defeat
# box on both, A's OK, both result screens). DZ_PAIR_HOLD=1: both games
# wait at the play scene's start for input by hand.
# DZ_PAIR_MEASURE=1 (with DZ_PAIR_PLAY): the game hours both count while a
# screen is left open on one side and while nothing is, step by step (see
# below), in place of the play.
# DZ_PAIR_QUIT=1: after the chat B ends (as a player closing the game) and
# A must show the lost link within 3 s, in place of A's stop; with
# DZ_PAIR_PREP=1 the same happens in play, a few seconds after both games
# entered the play scene. DZ_PAIR_QUIT_SIDE=A: A ends and B must show it.
# DZ_PAIR_QUIT_HOW: term (the termination signal, the default), menu
# (ファイル → ゲーム終了 and the confirm box's OK) or close (the window's
# close button, as a window manager sends it, and the same OK).
# DZ_PAIR_NETEM="<netem options>": the loopback both games talk through
# delays or drops datagrams, each way (e.g. "delay 60ms 20ms", "loss 10%").
# DZ_PAIR_DISPLAY=<n>: the first X display number to try (90 by default;
# the next free ones are taken).
# DZ_PAIR_IDLE=<seconds>: also measures each connected game's idle CPU share
# over that many seconds, and one game's again once it is standalone
# (DZ_PAIR_THREADS=1: with each thread's ticks). DZ_PAIR_STACKS=1 (with
# DZ_PAIR_PREP): each game's thread stacks at the play scene's start.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
out=${2:-$top/build/link_pair}

me=link_pair
# write_ini <side>: the settings file the side starts with.
write_ini() {
  local s=$1
  # DZ_GAME_INI: the settings file both games start with (e.g.
  # $'[Environ]\nGameEnvP=65533' for no music).
  if [ -n "${DZ_GAME_INI:-}" ]; then printf '%s\n' "$DZ_GAME_INI" >"$work/$s/game/DODIZO.INI"; fi
}
. "$top/scripts/pair_common.sh"

# A game to play needs land corps (the weapons bought below).
[ -n "${DZ_PAIR_PLAY:-}" ] && DZ_PAIR_PREP=1 DZ_PAIR_CORPS_ROW=96
start A "${DZ_PAIR_DISPLAY:-90}"
start B "$((${disp[A]} + 1))"
sleep 3
corps A Alpha
corps B Bravo
sums() { (cd "$work/$1/game" && find . -type f ! -iname DODIZO.INI -print0 | sort -z | xargs -0 md5sum); }

# DZ_PAIR_QUIT: the side that ends and the one that must see it.
quitter=${DZ_PAIR_QUIT_SIDE:-B}
stayer=A
[ "$quitter" = A ] && stayer=B
# end_game <what>: the quitter's program ends as DZ_PAIR_QUIT_HOW says; the
# stayer must then show the lost link (回線が切断されました) within 3 s of
# the end (the signal sent, or the confirm box's OK pressed), measured on
# the stayer's trace. Its box and the stayer's screen after it are shot.
end_game() {
  local what=$1 how=${DZ_PAIR_QUIT_HOW:-term} lost_before ended lost_at
  lost_before=$(marks "$stayer" link-lost)
  case $how in
    term) ;;
    menu) X "$quitter" key alt+f \; wait 800 \; key Up ;;
    close) X "$quitter" close ;;
    *) echo "$me: DZ_PAIR_QUIT_HOW is term, menu or close" >&2; exit 2 ;;
  esac
  if [ "$how" != term ]; then
    sleep 1.2
    shot "$quitter" "${what}quit_${how}" 160
    [ "$how" = menu ] && { X "$quitter" key Return; sleep 1.2; shot "$quitter" "${what}quit_confirm"; }
  fi
  ended=$(date +%s%3N)
  if [ "$how" = term ]; then kill -TERM "${gpid[$quitter]}"; else X "$quitter" key Return; fi
  local rc=0
  for _ in $(seq 150); do kill -0 "${gpid[$quitter]}" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "${gpid[$quitter]}" 2>/dev/null; then
    echo "$me: $quitter did not end within 15 s ($how)" >&2
    status=1
  else
    wait "${gpid[$quitter]}" || rc=$?
    echo "$me: $quitter ended by $how (status $rc) $(( $(date +%s%3N) - ended )) ms after the end was asked (or sooner)"
  fi
  gpid[$quitter]=""
  wait_mark "$stayer" link-lost 40 $((lost_before + 1)) || { status=1; return 0; }
  lost_at=$(awk '$2 == "link-lost" { t = $1 } END { print t }' "$work/$stayer/trace")
  echo "$me: ${what}$stayer showed the lost link $((lost_at - ended)) ms after $quitter was ended by $how"
  [ $((lost_at - ended)) -le 3000 ] || { echo "$me: later than 3 s" >&2; status=1; }
  sleep 0.5
  shot "$stayer" "${what}link_lost_after_${how}"
}
sums A >"$work/A/files_before"
sums B >"$work/B/files_before"

# A: create. The one connection type is chosen without a dialog.
game_mode_popup A
shot A game_mode_popup 220
X A popup 34
wait_mark A dialog-503 10
sleep 0.8
shot A create_dialog
X A dialog -150 -22  # OK (キャンセル is at the right)
wait_mark A dialog-510 10
sleep 1.0
shot A host_wait_alone

# B: join; the session list refreshes until A's session shows.
game_mode_popup B
X B popup 56
wait_mark B dialog-504 10
sleep 3.0
shot B guest_sessions
X B key Return  # the first row is selected
wait_mark B dialog-1539 15
sleep 1.5
shot B guest_wait
shot A host_wait_connected
X A dialog -150 -22  # START
wait_mark A link-connected 60
wait_mark B link-connected 60
sleep 2.0
shot A prep_connected
shot B prep_connected

# The partner's corps in the user check box (軍管理, ユーザー確認).
for s in A B; do
  X "$s" menu a 218
  sleep 1.2
  shot "$s" user_check_partner
  X "$s" key Escape \; wait 300 \; rclick 570 392
  sleep 0.8
done

# The game speed crosses over: A sets 10 in its speed dialog, and B's
# dialog then opens at 10.
X A menu s 76
sleep 1.0
X A key End
sleep 0.3
shot A speed_set
X A key Return
sleep 1.5
X B menu s 76
sleep 1.0
shot B speed_seen
X B key Escape
sleep 0.5

# Chat: A types a message (伝言, 伝言を送る) and B's screen shows it as it
# arrives; B answers the same way; then each shows its log (伝言結果を見る).
# chat <shot name prefix> <A's text> <B's text>; DZ_PAIR_CHAT_WAIT: the
# seconds between opening the entry box and typing (in play the box comes
# once the command's turn has come on the joining side).
chat() {
  local what=$1 pair from to got
  for pair in "A B $2" "B A $3"; do
    set -- $pair
    from=$1 to=$2
    shift 2
    got=$(marks "$to" chat-received)
    X "$from" menukeys m 2
    sleep "${DZ_PAIR_CHAT_WAIT:-1.0}"
    X "$from" type "$*" \; key Return
    wait_mark "$to" chat-received 20 $((got + 1))
    sleep 0.8
    shot "$to" "${what}chat_arrived"
    sleep 6
  done
  for s in A B; do
    X "$s" menukeys m 1
    sleep 1.2
    shot "$s" "${what}chat_log"
    X "$s" key Return
    sleep 0.8
  done
}
chat "" "hello from Alpha" "hello back from Bravo"

# idle <what> <side>...: the CPU share of each side's game over
# DZ_PAIR_IDLE seconds.
idle() {
  [ -n "${DZ_PAIR_IDLE:-}" ] || return 0
  local what=$1 s line
  shift
  ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
  declare -A t0
  for s in "$@"; do t0[$s]=$(ticks "${gpid[$s]}"); done
  local start end
  start=$(date +%s.%N)
  sleep "$DZ_PAIR_IDLE"
  end=$(date +%s.%N)
  line="$what over ${DZ_PAIR_IDLE}s:"
  for s in "$@"; do
    line="$line $(awk -v t=$(( $(ticks "${gpid[$s]}") - ${t0[$s]} )) -v hz="$(getconf CLK_TCK)" -v a="$start" -v b="$end" -v s="$s" \
      'BEGIN { printf "%s %.2f%%", s, 100 * t / hz / (b - a) }')"
  done
  echo "link_pair: $line of one core"
  if [ -n "${DZ_PAIR_THREADS:-}" ]; then
    for s in "$@"; do
      for t in /proc/"${gpid[$s]}"/task/*; do
        echo "link_pair: $s thread $(cat "$t/comm"): $(awk '{ print $14 + $15 }' "$t/stat") ticks in all"
      done
    done
  fi
}
sleep 2
idle "connected preparation screens (A host, B guest)" A B

# DZ_PAIR_PREP=1: the two prepare a game together instead and end at the
# play scene's start. A (the creating side) loads MAP01 and B's screen
# fills its transfer boxes and shows the same map; A claims the first
# country and B the second; both deploy automatically and each map shows
# both armies; a chat message each way; A presses start and waits for B,
# then both enter the play scene.
if [ -n "${DZ_PAIR_PREP:-}" ]; then
  # A's map row: the list of maps and saved games; MAP01 is its first row.
  # load_map <shot name>: A loads MAP01 and B takes it over; took is the
  # time from A's load to B's take-over (ms).
  load_map() {
    local got sent taken
    got=$(marks B map-received)
    X A click 565 194
    sleep 1.5
    shot A "$1"
    X A click 150 66
    # B's transfer boxes fill while the blocks come in.
    for _ in $(seq 30); do
      [ "$(marks B map-received)" -gt "$got" ] && break
      shot B map_receiving >/dev/null
    done
    wait_mark B map-received 60 $((got + 1))
    sent=$(awk '$2 == "map-send" { t = $1 } END { print t }' "$work/A/trace")
    taken=$(awk '$2 == "map-received" { t = $1 } END { print t }' "$work/B/trace")
    took=$((taken - sent))
  }
  load_map map_list
  echo "link_pair: MAP01 from A's load to B's take-over: $took ms"
  sleep 2.0
  # Once more with the loopback's rate held down (DZ_PAIR_RATE, 40kbit by
  # default), slow enough for pictures of B's boxes filling.
  rate=${DZ_PAIR_RATE:-40kbit}
  lo_rate "$rate"
  load_map map_list_again
  echo "link_pair: MAP01 again at $rate: $took ms"
  lo_rate_off
  sleep 2.0
  shot A map_sent
  shot B map_received

  # DZ_PAIR_PLAY: each corps buys its weapons before it claims a country
  # (軍管理 → 兵器購入; a click on a free row of the corps list opens the
  # purchase list, a click on a weapon buys it): three T-20, two T-10, two
  # IFV-1, an AH-1 and an APC-2 with the new corps' 10000 funds.
  if [ -n "${DZ_PAIR_PLAY:-}" ]; then
    buyers="A B"
    # DZ_PAIR_DECIDE=1: B's corps goes out with its headquarters alone.
    [ -n "${DZ_PAIR_DECIDE:-}" ] && buyers=A
    for s in $buyers; do
      X "$s" menu a 34
      sleep 1.5
      for pair in "2 7" "3 7" "4 7" "5 6" "6 6" "7 12" "8 3" "9 12" "10 11"; do
        set -- $pair
        X "$s" click 300 $((96 + 21 * ($1 - 1)))
        sleep 1.2
        X "$s" click 400 $((83 + 21 * ($2 - 1)))
        sleep 1.2
      done
      shot "$s" purchased
      X "$s" key Escape
      sleep 1.2
    done
  fi

  # Countries: A the first of the country menu, B the second.
  country() {
    local s=$1 y=$2 other=$3 got
    got=$(marks "$other" camp-message)
    X "$s" click 565 216
    sleep 1.2
    shot "$s" country_menu
    X "$s" click 540 "$y"
    wait_mark "$other" camp-message 20 $((got + 1))
    sleep 2.0
    # The pointer leaves the status rows.
    X "$s" move 300 360
    shot "$s" country_claimed
    shot "$other" partner_claimed
  }
  country A 218 B
  country B 240 A

  # Automatic deployment (軍管理, 自動配置): the army's units reach the
  # partner's map.
  for pair in "A B" "B A"; do
    set -- $pair
    got=$(marks "$2" army-units-received)
    asked=$(date +%s%3N)
    X "$1" menu a 122
    wait_mark "$2" army-units-received 30 $((got + 1))
    echo "link_pair: $1's automatic deployment reached $2 in $(( $(date +%s%3N) - asked )) ms"
    sleep 2.0
    X "$1" move 300 360
    shot "$1" deployed
    shot "$2" partner_deployed
  done
  # The partner's units stand under the fog like any enemy's, so each map
  # scrolled to the other's army (through the overview map: A's army is at
  # its top left, B's at its top right) shows its ground; the situation
  # screen (情報, 状況) counts each army's units.
  X B click 527 45
  sleep 1.5
  shot B partner_army_seen
  X A click 600 48
  sleep 1.5
  shot A partner_army_seen
  for s in A B; do
    X "$s" menu i 188
    sleep 1.5
    shot "$s" situation
    X "$s" key Escape \; wait 600 \; rclick 570 392
    sleep 1.0
  done

  chat prep_ "ready on Alpha" "ready on Bravo"
  sleep 2
  idle "connected preparation screens with the map and both armies (A host, B guest)" A B

  # Start: A first, told to wait; then B; both enter the play scene.
  X A click 565 260
  sleep 1.2
  shot A start_confirm
  X A click 560 280
  wait_mark A start-wait 20
  sleep 0.5
  shot A start_wait
  shot B partner_ready
  X B click 565 260
  sleep 1.2
  X B click 560 280
  wait_mark B play-start 30
  wait_mark A play-start 30
  sleep 3.0
  shot A play_start
  shot B play_start
  # DZ_PAIR_HOLD=1: both games stay as they are for input by hand (the
  # displays are printed) until <out dir>/go appears.
  if [ -n "${DZ_PAIR_HOLD:-}" ]; then
    echo "link_pair: holding: A on :${disp[A]}, B on :${disp[B]}; touch $out/go to go on"
    rm -f "$out/go"
    while [ ! -e "$out/go" ]; do alive A; alive B; sleep 1; done
  fi
  if [ -n "${DZ_PAIR_PLAY:-}" ]; then
    # The files as the play starts (the purchases and the sortie written).
    sums A >"$work/A/files_before"
    sums B >"$work/B/files_before"
    # The world runs on while a panel is open in a two-player game, and a
    # news line or box may take a key or keep the menus closed for a moment:
    # menu commands are tried again, after another right click for a panel
    # still open, until the menu opens.
    menu_retry() {
      local s=$1
      shift
      for _ in 1 2 3 4 5 6 7 8; do
        X "$s" menu "$@" 2>/dev/null && return 0
        sleep 0.5
        X "$s" rclick 250 150
        sleep 1.0
      done
      echo "link_pair: the menu $* did not open on $s" >&2
      shot "$s" menu_failed
      return 1
    }
    # speed <side> <Home|End>: the speed dialog's slider to an end.
    speed() {
      menu_retry "$1" s 76
      sleep 1.0
      X "$1" key "$2"
      sleep 0.3
      X "$1" key Return
      sleep 1.0
    }
    # The slowest speed on A (whose speed both worlds follow) while the
    # players give their orders, so that few news lines come between.
    speed A Home
    # Every corps unit to AUTO through the unit table (情報 → 部隊表), whose
    # row opens the unit's command panel (a right click closes it): the
    # computer then commands it; on B the panel sends the order to A, which
    # runs the world. (For DZ_PAIR_MEASURE only the rows listed in
    # DZ_PAIR_MEASURE_AUTO, none by default: units left to their own orders
    # stand still, and no news line slows the world's pace.)
    # table_shown <side>: the unit table is on the screen (its title band in
    # the window as shot: two colours, whichever the palette and the colour
    # set give, the band's and that of its text and frame). A command chosen while a panel's order still
    # waits on a slow or lossy link comes once that wait is over: the row is
    # clicked only when the table shows, as a player would.
    # probe <side>: the game window as shot, into $work/<side>/probe.png.
    probe() {
      local g
      g=$(X "$1" geometry) || return 1
      set -- "$1" $g
      DISPLAY=":${disp[$1]}" import -window root -crop "${4}x${5}+${2}+${3}" +repage "$work/$1/probe.png" 2>/dev/null
    }
    table_shown() {
      probe "$1" || return 1
      convert "$work/$1/probe.png" -crop 440x12+70+94 -format %c histogram:info: |
        awk '{ c[n++] = $1 + 0 } END { lo = c[0] < c[1] ? c[0] : c[1]; hi = c[0] + c[1] - lo; exit !(n == 2 && lo > 1000 && hi > 3000) }'
    }
    # panel_mode <side>: a print of the shape of the panel's AUTO/MANU label
    # (whichever colours the palette gives it).
    panel_mode() {
      probe "$1" || return 0
      convert "$work/$1/probe.png" -crop 30x14+503+236 +repage -colorspace Gray -threshold 60% -format "%#" info:
    }
    # open_table <side>: 情報 → 部隊表 until the table shows; a table whose
    # band the check does not know (another colour set) is clicked all the
    # same after a while, and the log says so.
    band_seen=
    open_table() {
      local t
      if [ "$band_seen" = no ]; then
        menu_retry "$1" i 12; sleep 1.2
        return 0
      fi
      for _ in 1 2; do
        menu_retry "$1" i 12
        for t in $(seq 20); do
          sleep 0.5
          table_shown "$1" && { band_seen=yes; return 0; }
        done
        X "$1" rclick 250 150; sleep 1.0
      done
      menu_retry "$1" i 12; sleep 1.2
      echo "link_pair: the unit table's band was not seen on $1; rows are clicked all the same"
      cp "$work/$1/probe.png" "$out/band_unseen_$1.png" 2>/dev/null || true
      [ -n "$band_seen" ] || band_seen=no
    }
    auto_rows="1 2 3 4 5 6 7 8 9 10"
    [ -n "${DZ_PAIR_MEASURE:-}" ] && auto_rows=${DZ_PAIR_MEASURE_AUTO:-}
    auto_sides=$buyers
    [ -n "$auto_rows" ] || auto_sides=
    for s in $auto_sides; do
      for r in $auto_rows; do
        alive "$s"
        open_table "$s"; sleep 0.3
        X "$s" click 200 $((84 + 21 * (r - 1))); sleep 1.2
        [ "$r" -eq 2 ] && shot "$s" command_panel
        before=$(panel_mode "$s")
        X "$s" click 518 194; sleep 1.5
        # A click that a news box shown meanwhile took (on the replaying
        # machine the frames' displays answer what comes while they show)
        # leaves the label as it was: as a player would, click again.
        for _ in 1 2 3; do
          [ "$(panel_mode "$s")" != "$before" ] && break
          echo "link_pair: $s row $r: the panel still reads as before the AUTO click; clicked again"
          X "$s" click 518 194; sleep 2.0
        done
        # Each unit's panel after the click (the unit table shows no
        # command mode): the button reads AUTO.
        shot "$s" "command_panel_auto_$r" >/dev/null
        X "$s" rclick 250 150; sleep 1.0
      done
      open_table "$s"; sleep 0.3
      shot "$s" unit_table_auto
      X "$s" rclick 250 150; sleep 0.8
    done
    speed A End

    # DZ_PAIR_MEASURE=1: which screens left open on one side stop the world
    # clock of both. Each step opens a thing on a side, counts the game
    # hours both traces mark over DZ_PAIR_MEASURE_SECONDS (40 by default)
    # with it open, closes it and counts the same length with nothing open;
    # a table of the counts follows and the games end. DZ_PAIR_MEASURE_STEPS:
    # the steps ("<side>:<what>" words; what is menu, panel, news, weapons,
    # situation, send, save or speed).
    if [ -n "${DZ_PAIR_MEASURE:-}" ]; then
      for s in A B; do
        menu_retry "$s" v 78; sleep 1.0
        X "$s" popup 34; sleep 1.0
      done
      # DZ_PAIR_MEASURE_NEWS: seconds to wait first, for news to come in.
      sleep "${DZ_PAIR_MEASURE_NEWS:-0}"
      secs=${DZ_PAIR_MEASURE_SECONDS:-40}
      # hours <side> <from ms> <to ms>: the world-hash marks in between.
      hours() { awk -v a="$2" -v b="$3" '$2 == "world-hash" && $1 >= a && $1 < b { n++ } END { print n + 0 }' "$work/$1/trace"; }
      now() { date +%s%3N; }
      # open_<what> <side> opens the thing; close_<what> <side> closes it.
      open_menu() { X "$1" key alt+i; sleep 1.0; }
      close_menu() { X "$1" key Escape \; wait 300 \; key Escape; }
      open_panel() { menu_retry "$1" i 12; sleep 1.2; X "$1" click 200 84; sleep 1.5; }
      close_panel() { X "$1" rclick 250 150; }
      open_news() { menu_retry "$1" i 210; sleep 0.8; X "$1" popup 12; sleep 1.5; }
      close_news() { X "$1" rclick 250 150; }
      open_weapons() { menu_retry "$1" i 100; sleep 1.5; }
      close_weapons() { X "$1" key Escape; }
      open_situation() { menu_retry "$1" i 188; sleep 1.5; }
      close_situation() { X "$1" key Escape; }
      open_send() { X "$1" menukeys m 2; sleep 3.0; }
      close_send() { X "$1" key Escape; }
      open_save() {
        local got
        got=$(marks "$1" save-command)
        for _ in 1 2 3 4 5 6; do
          X "$1" key ctrl+s; sleep 1.0
          [ "$(marks "$1" save-command)" -gt "$got" ] && break
          sleep 1.0
        done
        sleep 1.5
      }
      close_save() { X "$1" key Escape; }
      open_speed() { menu_retry "$1" s 76; sleep 1.0; }
      close_speed() { X "$1" key Escape; }
      table=()
      for step in ${DZ_PAIR_MEASURE_STEPS:-A:panel A:news B:menu B:panel B:news B:weapons B:situation B:send B:save B:speed}; do
        s=${step%%:*} what=${step#*:}
        alive A; alive B
        "open_$what" "$s"
        shot "$s" "measure_${what}_open" 220
        t0=$(now); sleep "$secs"; t1=$(now)
        shot "$s" "measure_${what}_still" 220 >/dev/null
        "close_$what" "$s"
        sleep 3.0
        shot "$s" "measure_${what}_closed" 220 >/dev/null
        b0=$(now); sleep "$secs"; b1=$(now)
        line="$s | $what | $(hours A "$t0" "$t1") / $(hours B "$t0" "$t1") | $(hours A "$b0" "$b1") / $(hours B "$b0" "$b1")"
        echo "link_pair: measured: $line"
        table+=("$line")
      done
      echo "link_pair: side | open | game hours on A / B while open ${secs} s | with nothing open ${secs} s"
      for line in "${table[@]}"; do echo "link_pair:   $line"; done
      awk '$2 == "world-hash" { print $3, $4 }' "$work/A/trace" >"$work/A/hashes"
      awk '$2 == "world-hash" { print $3, $4 }' "$work/B/trace" >"$work/B/hashes"
      echo "link_pair: world hashes: $(join "$work/A/hashes" "$work/B/hashes" | awk '$2 == $3' | wc -l) equal," \
        "$(join "$work/A/hashes" "$work/B/hashes" | awk '$2 != $3' | wc -l) differ"
      cp "$work/A/trace" "$out/trace_A.txt"
      cp "$work/B/trace" "$out/trace_B.txt"
      echo "link_pair: done; pictures in $out"
      exit 0
    fi

    # play_shots <name> <seconds>: pictures of both screens every 5 s.
    play_shots() {
      local t
      for t in $(seq $(($2 / 5))); do
        alive A; alive B
        shot A "$1" >/dev/null; shot B "$1" >/dev/null
        sleep 5
      done
    }
    play_shots playing 30

    # Chat in play: A to B, B to A (伝言 → 伝言を送る), each shown as it
    # arrives, then each side's log.
    # DZ_PAIR_DECIDE: straight on to the fight (B's screen is busy with its
    # battle scenes from the first hour).
    if [ -z "${DZ_PAIR_DECIDE:-}" ]; then
    DZ_PAIR_CHAT_WAIT=3.0 chat play_ "attacking from the north" "holding the bridge"

    # save <side> <other>: ファイル → ゲーム保存 (Ctrl+S), the NEW FILE row and
    # the comment the game makes; the other side answers the gathering
    # meanwhile (相手がセーブ中です).
    save() {
      local s=$1 other=$2 got saved
      got=$(marks "$s" save-command)
      saved=$(marks "$s" game-saved)
      for _ in 1 2 3 4 5 6; do
        X "$s" key ctrl+s
        sleep 1.0
        [ "$(marks "$s" save-command)" -gt "$got" ] && break
        sleep 1.0
      done
      shot "$other" partner_saving
      sleep 1.5
      shot "$s" save_screen
      X "$s" click 200 66
      sleep 2.0
      shot "$s" save_comment
      for _ in 1 2 3; do
        X "$s" key Return
        sleep 1.5
        [ "$(marks "$s" game-saved)" -gt "$saved" ] && break
      done
      wait_mark "$s" game-saved 10 $((saved + 1))
      sleep 1.0
      shot "$s" saved
      echo "link_pair: $s saved: $(cd "$work/$s/game" && ls MAP4*.RQA | tr '\n' ' ')"
      # The saves are kept for a look (the work folder goes at the end).
      for f in "$work/$s/game"/MAP4*.RQA; do cp "$f" "$out/save_${s}_$(basename "$f")"; done
    }
    save A B
    save B A

    # The simple battle display on both (表示 → 戦闘モード → 簡易) for the
    # pace of the rest of the game.
    for s in A B; do
      menu_retry "$s" v 78; sleep 1.0
      X "$s" popup 34; sleep 1.0
    done
    # DZ_PAIR_IDLE: each game's CPU share with the world held (D held on
    # A, whose world both follow).
    if [ -n "${DZ_PAIR_IDLE:-}" ]; then
      X A hold d $(( (DZ_PAIR_IDLE + 3) * 1000 )) &
      holder=$!
      sleep 2
      idle "the world held (D held on A)" A B
      wait "$holder"
    fi
    fi
    h0=$(marks A game-hour)
    t0=$(awk '$2 == "game-hour" { t = $1 } END { print t }' "$work/A/trace")
    if [ -n "${DZ_PAIR_DECIDE:-}" ]; then
      # The game runs until an army falls (DZ_PAIR_PLAY_LIMIT seconds at
      # most, 900 by default), a picture of both screens every 20 s.
      started=$(date +%s)
      while [ "$(marks A dialog-527)" -eq 0 ] && [ $(( $(date +%s) - started )) -lt "${DZ_PAIR_PLAY_LIMIT:-900}" ]; do
        alive A; alive B
        [ $(( ($(date +%s) - started) % 20 )) -eq 0 ] && { shot A playing_on >/dev/null; shot B playing_on >/dev/null; }
        sleep 1
      done
      [ "$(marks A dialog-527)" -gt 0 ] || { echo "link_pair: no army fell within ${DZ_PAIR_PLAY_LIMIT:-900} s" >&2; status=1; }
    else
      play_shots playing_on "${DZ_PAIR_PLAY_SECONDS:-120}"
    fi
    h1=$(marks A game-hour)
    t1=$(awk '$2 == "game-hour" { t = $1 } END { print t }' "$work/A/trace")
    if [ "$h1" -gt "$h0" ] && [ -n "$t0" ]; then
      echo "link_pair: pace at speed 10 with simple battles: $((h1 - h0)) game hours in $((t1 - t0)) ms:" \
        "$(awk -v h=$((h1 - h0)) -v t=$((t1 - t0)) 'BEGIN { printf "%.1f", 60000 * h / t }') game minutes per second"
    fi
    # An army that fell meanwhile: the defeat box on both, closed by A's OK
    # (Return), then each game's own result screen.
    if [ "$(marks A dialog-527)" -gt 0 ]; then
      wait_mark B dialog-527 30 || true
      sleep 1.5
      shot A defeat_notice
      shot B defeat_notice
      X A key Return
      for s in A B; do
        for _ in $(seq 300); do
          [ "$(marks "$s" result-won)$(marks "$s" result-lost)$(marks "$s" result-none)" != "000" ] && break
          sleep 0.1
        done
      done
      sleep 2.0
      shot A result_screen
      shot B result_screen
      sleep 8.0
      shot A result_pages
      shot B result_pages
      for s in A B; do
        echo "link_pair: $s's result: won $(marks "$s" result-won), lost $(marks "$s" result-lost), none $(marks "$s" result-none)"
      done
    fi

    # files_kept <side>: the side's corps and game files are as they were
    # when the play started (its new save and its settings aside).
    files_kept() {
      sums "$1" | grep -v ' ./MAP4[0-9]\.RQA$' >"$work/$1/files_after"
      if cmp -s "$work/$1/files_before" "$work/$1/files_after"; then
        echo "link_pair: $1's corps and game files are as they were (its saves aside)"
      else
        echo "link_pair: $1's game folder changed:" >&2
        diff "$work/$1/files_before" "$work/$1/files_after" >&2 || true
      fi
    }
    # The worlds of both machines once a game hour, from their traces.
    hashes() {
      awk '$2 == "world-hash" { print $3, $4 }' "$work/A/trace" >"$work/A/hashes"
      awk '$2 == "world-hash" { print $3, $4 }' "$work/B/trace" >"$work/B/hashes"
      same=$(join "$work/A/hashes" "$work/B/hashes" | awk '$2 == $3' | wc -l)
      differ=$(join "$work/A/hashes" "$work/B/hashes" | awk '$2 != $3' | wc -l)
      echo "link_pair: world hashes: $same game hours equal on both, $differ differ" \
        "(A traced $(wc -l <"$work/A/hashes"), B $(wc -l <"$work/B/hashes"))"
      awk '$2 == "world-hash" { h = $3; f = $5; b = $6 } END { if (h > 0) printf "link_pair: A sent %d frames, %d bytes in %d game hours: %.1f frames and %.0f bytes a game minute\n", f, b, h, f / (h * 60), b / (h * 60) }' "$work/A/trace"
      awk '$2 == "world-hash" { f = $5; b = $6 } END { printf "link_pair: B sent %d frames, %d bytes\n", f, b }' "$work/B/trace"
      # The time A's world stood waiting in frame sends (a frame out and
      # its answer) between its first and last hourly marks: the pace the
      # link costs against the same world run alone.
      awk '$2 == "world-hash" && NF >= 8 { if (!n++) { t0 = $1; w0 = $8 } t1 = $1; w1 = $8 }
        END { if (n > 1 && t1 > t0) printf "link_pair: A spent %d ms of %d ms in frame sends (%.1f%%) over %d game hours\n", w1 - w0, t1 - t0, 100 * (w1 - w0) / (t1 - t0), n - 1 }' "$work/A/trace"
      awk '$2 == "world-hash" && NF >= 9 { if (!n++) { t0 = $1; d0 = $9 } t1 = $1; d1 = $9 }
        END { if (n > 1 && t1 > t0) printf "link_pair: B spent %d ms of %d ms handling the frames it took (%.1f%%)\n", d1 - d0, t1 - t0, 100 * (d1 - d0) / (t1 - t0) }' "$work/B/trace"
      [ "$differ" -eq 0 ] && [ "$same" -gt 0 ] || { echo "link_pair: the two worlds differ" >&2; status=1; }
    }
    hashes

    if [ "$(marks A dialog-527)" -gt 0 ]; then
      # A click on each result screen books the outcome and leaves for the
      # preparation screen.
      for s in A B; do
        X "$s" click 320 200
        wait_mark "$s" result-booked 20 || true
      done
      sleep 3.0
      shot A prep_after_result
      shot B prep_after_result
    elif [ -n "${DZ_PAIR_PULL:-}" ]; then
      # B is killed mid-game: A shows the lost link within the 30 s silence
      # limit and starts its preparation screen again, its files intact.
      # DZ_PAIR_PULL=stop: B is stopped (kill -STOP) instead, a partner gone
      # silent; once A is back on its preparation screen B goes on, finds
      # the link lost in its turn and goes back to its own, its files intact.
      preps=$(marks A preparation)
      how=killed
      if [ "$DZ_PAIR_PULL" = stop ]; then
        how=stopped
        kill -STOP "${gpid[B]}"
      else
        kill -9 "${gpid[B]}"
        wait "${gpid[B]}" 2>/dev/null || true
        gpid[B]=""
      fi
      killed=$(date +%s)
      wait_mark A link-lost 40
      echo "link_pair: A saw the lost link $(( $(date +%s) - killed )) s after B was $how"
      sleep 0.5
      shot A link_lost_in_play
      X A key Return
      wait_mark A preparation 20 $((preps + 1))
      sleep 1.5
      shot A prep_after_lost_in_play
      alive A
      files_kept A
      if [ "$how" = stopped ]; then
        pb=$(marks B preparation)
        kill -CONT "${gpid[B]}"
        continued=$(date +%s)
        wait_mark B link-lost 40
        echo "link_pair: B saw the lost link $(( $(date +%s) - continued )) s after it went on"
        sleep 0.5
        shot B link_lost_after_stop
        X B key Return
        wait_mark B preparation 20 $((pb + 1))
        sleep 1.5
        shot B prep_after_lost_in_play
        alive B
        files_kept B
      fi
    else
      # B goes back to the preparation screen (ファイル → 初期画面へ and its
      # confirmation): A is told ゲームを中止します and goes back too, both
      # with the link closed.
      pa=$(marks A preparation)
      pb=$(marks B preparation)
      menu_retry B f 126
      sleep 1.2
      shot B back_to_preparation
      X B click 481 88
      sleep 1.5
      shot A partner_went_back
      wait_mark B preparation 20 $((pb + 1))
      wait_mark A preparation 30 $((pa + 1))
      sleep 2.0
      shot A prep_after_game
      shot B prep_after_game
      alive A
      alive B
      files_kept A
      files_kept B
    fi
    cp "$work/A/trace" "$out/trace_A.txt"
    cp "$work/B/trace" "$out/trace_B.txt"
  elif [ -n "${DZ_PAIR_QUIT:-}" ]; then
    # One game ends in play: the other shows the lost link and goes back
    # to its preparation screen.
    sleep 5.0
    preps=$(marks "$stayer" preparation)
    end_game play_
    X "$stayer" key Return
    wait_mark "$stayer" preparation 20 $((preps + 1)) || status=1
    sleep 1.5
    shot "$stayer" prep_after_partner_quit_in_play
    alive "$stayer"
  else
    sleep 8.0
    shot A play_later
    shot B play_later
  fi
  for s in A B; do [ -z "${gpid[$s]}" ] || alive "$s"; done
  # DZ_PAIR_STACKS=1: each game's thread stacks at the play scene's start.
  if [ -n "${DZ_PAIR_STACKS:-}" ]; then
    for s in A B; do
      gdb -p "${gpid[$s]}" -batch -ex "thread apply all bt 30" >"$out/stacks_$s.txt" 2>&1 || true
    done
  fi
  # Both end on their termination signal, then the programs are waited for.
  for s in A B; do
    [ -n "${gpid[$s]}" ] && kill -TERM "${gpid[$s]}"
  done
  for s in A B; do
    [ -n "${gpid[$s]}" ] || continue
    for _ in $(seq 100); do kill -0 "${gpid[$s]}" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "${gpid[$s]}" 2>/dev/null; then
      echo "link_pair: $s did not end within 10 s of its termination signal" >&2
    else
      wait "${gpid[$s]}" && rc=0 || rc=$?
      echo "link_pair: $s ended (status $rc)"
      gpid[$s]=""
    fi
  done
  echo "link_pair: done; pictures in $out"
  exit "${status:-0}"
fi

# DZ_PAIR_QUIT=1: B ends as a player closes the game (its termination
# signal) in place of A's stop: A shows the lost link and starts its
# preparation screen again as a standard game.
if [ -n "${DZ_PAIR_QUIT:-}" ]; then
  preps=$(marks "$stayer" preparation)
  end_game ""
  X "$stayer" key Return
  wait_mark "$stayer" preparation 20 $((preps + 1)) || status=1
  sleep 1.5
  shot "$stayer" prep_after_partner_quit
  game_mode_popup "$stayer"
  shot "$stayer" game_mode_popup_after_quit 220
  X "$stayer" key Escape
  sleep 1
  alive "$stayer"
  sums "$stayer" >"$work/$stayer/files_after"
  cmp -s "$work/$stayer/files_before" "$work/$stayer/files_after" && echo "link_pair: $stayer's corps and game files are as they were"
  echo "link_pair: done; pictures in $out"
  exit "${status:-0}"
fi

# A stops: B shows the lost link within 30 s and starts its preparation
# screen again.
preps=$(marks B preparation)
kill -STOP "${gpid[A]}"
stopped=$(date +%s)
wait_mark B link-lost 40
lost=$(( $(date +%s) - stopped ))
echo "link_pair: B saw the lost link after ${lost} s"
[ "$lost" -le 31 ] || { echo "link_pair: later than the 30 s silence limit" >&2; exit 1; }
sleep 0.5
shot B link_lost_message
X B key Return
wait_mark B preparation 20 $((preps + 1))
sleep 1.5
shot B prep_after_lost
game_mode_popup B
shot B game_mode_popup_after_lost 220
X B key Escape
sleep 2
idle "standalone preparation screen" B

# A goes on and finds its partner gone as well.
preps=$(marks A preparation)
kill -CONT "${gpid[A]}"
wait_mark A link-lost 45
sleep 0.5
shot A link_lost_message
X A key Return
wait_mark A preparation 20 $((preps + 1))
sleep 1.5
shot A prep_after_lost
alive A
alive B
for s in A B; do
  sums "$s" >"$work/$s/files_after"
  if cmp -s "$work/$s/files_before" "$work/$s/files_after"; then
    echo "link_pair: $s's corps and game files are as they were"
  else
    echo "link_pair: $s's game folder changed:" >&2
    diff "$work/$s/files_before" "$work/$s/files_after" >&2 || true
  fi
done
echo "link_pair: done; pictures in $out"
