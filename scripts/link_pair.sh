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
# DZ_PAIR_PLAY=1 (implies DZ_PAIR_PREP): each corps buys weapons first, and
# the two then play the game to its end (see below); DZ_PAIR_PLAY_LIMIT:
# the wall seconds the game may run (default 900).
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
start A 90
start B "$((${disp[A]} + 1))"
sleep 3
corps A Alpha
corps B Bravo
sums() { (cd "$work/$1/game" && find . -type f ! -iname DODIZO.INI -print0 | sort -z | xargs -0 md5sum); }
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
# chat <shot name prefix> <A's text> <B's text>
chat() {
  local what=$1 pair from to got
  for pair in "A B $2" "B A $3"; do
    set -- $pair
    from=$1 to=$2
    shift 2
    got=$(marks "$to" chat-received)
    X "$from" menukeys m 2
    sleep 1.0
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
  tc qdisc add dev lo root tbf rate "$rate" burst 1600 latency 3s
  load_map map_list_again
  echo "link_pair: MAP01 again at $rate: $took ms"
  tc qdisc del dev lo root
  sleep 2.0
  shot A map_sent
  shot B map_received

  # DZ_PAIR_PLAY: each corps buys its weapons before it claims a country
  # (軍管理 → 兵器購入; a click on a free row of the corps list opens the
  # purchase list, a click on a weapon buys it): three T-20, two T-10, two
  # IFV-1, an AH-1 and an APC-2 with the new corps' 10000 funds.
  if [ -n "${DZ_PAIR_PLAY:-}" ]; then
    for s in A B; do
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
    X "$1" menu a 122
    wait_mark "$2" army-units-received 30 $((got + 1))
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
  if [ -n "${DZ_PAIR_PLAY:-}" ]; then
    # Every corps unit to AUTO through the unit table (情報 → 部隊表), whose
    # row opens the unit's command panel: the computer then commands it
    # (on B the panel sends the change to A, which runs the world).
    for s in A B; do
      for r in 1 2 3 4 5 6 7 8 9 10; do
        alive "$s"
        X "$s" menu i 12; sleep 1.2
        X "$s" click 200 $((84 + 21 * (r - 1))); sleep 1.2
        [ "$r" -eq 2 ] && shot "$s" command_panel
        X "$s" click 518 194; sleep 0.6
        [ "$r" -eq 2 ] && shot "$s" command_panel_auto
        X "$s" key Escape; sleep 0.8
      done
      X "$s" menu i 12; sleep 1.2
      shot "$s" unit_table_auto
      X "$s" key Escape; sleep 0.8
    done

    # play_shots <name> <seconds>: pictures of both screens every 4 s.
    play_shots() {
      local t
      for t in $(seq $(( $2 / 4 ))); do
        alive A; alive B
        shot A "$1" >/dev/null; shot B "$1" >/dev/null
        sleep 4
      done
    }
    # The units move and fight with the animated battle scenes for a while.
    play_shots playing_scenes 40

    # Chat in play: A to B, B to A (伝言 → 伝言を送る), each shown as it
    # arrives, then each side's log.
    chat play_ "attacking from the north" "holding the bridge"

    # A saves (ファイル → ゲーム保存, the NEW FILE row): B is told that its
    # partner saves and answers the gathering; then B saves the same way.
    save() {
      local s=$1 other=$2 got
      got=$(marks "$s" game-saved)
      X "$s" key ctrl+s
      sleep 2.5
      shot "$s" save_screen
      shot "$other" partner_saving
      X "$s" click 200 66
      sleep 2.0
      [ "$(marks "$s" game-saved)" -gt "$got" ] || { X "$s" key Return; sleep 1.0; }
      wait_mark "$s" game-saved 20 $((got + 1))
      sleep 1.0
      shot "$s" saved
      ls "$work/$s/game"/MAP4*.RQA
    }
    save A B
    save B A

    # The simple battle display on both (表示 → 戦闘モード → 簡易) for the
    # pace of the rest of the game.
    for s in A B; do
      X "$s" menu v 78; sleep 1.0
      X "$s" popup 34; sleep 1.0
    done
    started=$(date +%s)
    h0=$(marks A game-hour)
    t0=$(awk '$2 == "game-hour" { t = $1 } END { print t }' "$work/A/trace")
    idle_done=
    # The game runs until an army falls: the defeat box shows on both and
    # the creating side's OK (Return) closes it; then each game shows its
    # own result screen.
    limit=${DZ_PAIR_PLAY_LIMIT:-900}
    last=$started
    while [ "$(marks A dialog-527)" -eq 0 ] && [ "$(marks A result-won)$(marks A result-lost)" = "00" ]; do
      alive A; alive B
      now=$(date +%s)
      if [ $((now - started)) -ge "$limit" ]; then
        shot A time_limit; shot B time_limit
        echo "link_pair: no army fell within $limit s of play" >&2
        break
      fi
      if [ $((now - last)) -ge 20 ]; then
        shot A playing >/dev/null; shot B playing >/dev/null
        last=$now
      fi
      # Once: each game's CPU share with the world held (D held on A).
      if [ -z "$idle_done" ] && [ -n "${DZ_PAIR_IDLE:-}" ] && [ $((now - started)) -ge 30 ]; then
        X A hold d $(( (DZ_PAIR_IDLE + 3) * 1000 )) &
        sleep 2
        idle "the world held (D held on A)" A B
        wait
        idle_done=1
      fi
      sleep 0.5
    done
    h1=$(marks A game-hour)
    t1=$(awk '$2 == "game-hour" { t = $1 } END { print t }' "$work/A/trace")
    if [ "$h1" -gt "$h0" ] && [ -n "$t0" ]; then
      echo "link_pair: pace with simple battles: $((h1 - h0)) game hours in $((t1 - t0)) ms:" \
        "$(awk -v h=$((h1 - h0)) -v t=$((t1 - t0)) 'BEGIN { printf "%.1f", 60000 * h / t }') game minutes per second"
    fi
    if [ "$(marks A dialog-527)" -gt 0 ]; then
      wait_mark B dialog-527 30 || true
      sleep 1.5
      shot A defeat_notice
      shot B defeat_notice
      X A key Return
    fi
    for s in A B; do
      for _ in $(seq 600); do
        [ "$(marks "$s" result-won)$(marks "$s" result-lost)$(marks "$s" result-none)" != "000" ] && break
        sleep 0.1
      done
    done
    sleep 3.0
    shot A result_screen
    shot B result_screen
    for s in A B; do
      echo "link_pair: $s's result: won $(marks "$s" result-won), lost $(marks "$s" result-lost), none $(marks "$s" result-none)"
    done

    # The worlds of both machines once a game hour, from their traces.
    awk '$2 == "world-hash" { print $3, $4 }' "$work/A/trace" >"$work/A/hashes"
    awk '$2 == "world-hash" { print $3, $4 }' "$work/B/trace" >"$work/B/hashes"
    cp "$work/A/trace" "$out/trace_A.txt"; cp "$work/B/trace" "$out/trace_B.txt"
    same=$(join "$work/A/hashes" "$work/B/hashes" | awk '$2 == $3' | wc -l)
    differ=$(join "$work/A/hashes" "$work/B/hashes" | awk '$2 != $3' | wc -l)
    echo "link_pair: world hashes: $same game hours equal on both, $differ differ" \
      "(A traced $(wc -l <"$work/A/hashes"), B $(wc -l <"$work/B/hashes"))"
    awk '$2 == "world-hash" { h = $3; f = $5; b = $6 } END { if (h > 0) printf "link_pair: A sent %d frames, %d bytes in %d game hours: %.1f frames and %.0f bytes a game minute\n", f, b, h, f / (h * 60), b / (h * 60) }' "$work/A/trace"
    awk '$2 == "world-hash" { h = $3; f = $5; b = $6 } END { if (h > 0) printf "link_pair: B sent %d frames, %d bytes\n", f, b }' "$work/B/trace"
    sleep 8.0
    shot A result_pages
    shot B result_pages
    # A click books each corps' outcome and leaves for the preparation screen.
    for s in A B; do
      X "$s" click 320 200
      wait_mark "$s" result-booked 20 || true
    done
    sleep 3.0
    shot A after_result
    shot B after_result
    [ "$differ" -eq 0 ] && [ "$same" -gt 0 ] || { echo "link_pair: the two worlds differ" >&2; status=1; }
  else
    sleep 8.0
    shot A play_later
    shot B play_later
  fi
  alive A
  alive B
  # DZ_PAIR_STACKS=1: each game's thread stacks at the play scene's start.
  if [ -n "${DZ_PAIR_STACKS:-}" ]; then
    for s in A B; do
      gdb -p "${gpid[$s]}" -batch -ex "thread apply all bt 30" >"$out/stacks_$s.txt" 2>&1 || true
    done
  fi
  # Both end on their termination signal, then the programs are waited for.
  for s in A B; do
    kill -TERM "${gpid[$s]}"
  done
  for s in A B; do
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
