#!/usr/bin/env bash
# Two games on one machine play over the TCP modem line, by clicks: each runs
# under its own virtual X server in its own copy of the game folder with its
# own lock folder, both inside one private network namespace (needs root
# for unshare). Both settings files name the TCP line; A answers (port
# 34900), B calls the first entry of its phone book ("127.0.0.1:34900"),
# and both reach the connected preparation screen. Screenshots of the
# popup, the answer panel, the phone book names, the dial panel, both
# preparation screens, the partners' corps and the game speed set on B and
# seen on A go to <out dir>/NN_<side>_<what>.png. Then A stops (its
# connection still up) and B must show the lost link within 30 s. A
# development tool, not a test.
# DZ_PAIR_IDLE=<seconds>: also measures each connected game's idle CPU
# share over that many seconds.
#   scripts/modem_pair.sh [build dir] [out dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
out=${2:-$top/build/modem_pair}

me=modem_pair
# write_ini <side>: the settings file the side starts with.
write_ini() {
  local s=$1
  # The settings file: the TCP line (A answers on port 34900), and
  # DZ_GAME_INI's lines for both (e.g. $'[Environ]\nGameEnvP=65533').
  printf '%s\n' "${ini[$s]}" "${DZ_GAME_INI:-}" >"$work/$s/game/DODIZO.INI"
}
. "$top/scripts/pair_common.sh"

declare -A ini
ini[A]=$'[Modem]\nLine=tcp\nListenPort=34900\nBind=127.0.0.1'
ini[B]=$'[Modem]\nLine=tcp'

# phone_book <file>: the phone book with the partner at entry 0.
phone_book() {
  python3 - "$1" <<'PY'
import sys, time
head = bytearray(48)
head[32:42] = time.strftime("%Y-%m-%d").encode()
def entry(name, number, mnp, speed):
    e = bytearray(80)
    e[0:len(name)] = name
    e[32:32 + len(number)] = number
    e[64] = ord(mnp)
    e[65] = ord(speed)
    return e
data = head + entry(b"Alpha", b"127.0.0.1:34900", "0", "2")
for _ in range(7):
    data += entry(b"", b"", "0", "2")
open(sys.argv[1], "wb").write(data)
PY
}

start A 90
start B "$((${disp[A]} + 1))"
phone_book "$work/B/game/ADDRESS.RQA"
sleep 3
corps A Alpha
corps B Bravo

# Popup rows: standard, network create, network join, modem call, answer.
popup_row() { echo $((12 + 22 * $1)); }

# A answers: the popup's last row; after the modem's initialisation (five
# commands of a second each) the answer panel waits.
game_mode_popup A
shot A game_mode_popup 220
X A popup "$(popup_row 4)"
sleep 7.0
shot A answer_wait

# B calls: the phone book names, the first entry, the dial panel.
game_mode_popup B
X B popup "$(popup_row 3)"
sleep 1.5
shot B phone_book_names
X B click 260 75
sleep 3.0
shot B dialing
wait_mark B link-connected 90
wait_mark A link-connected 90
sleep 2.0
shot A prep_connected
shot B prep_connected

# The partner's corps in the user check box (軍管理, ユーザー確認), and the
# game speed crossing the line: B sets 10 in its speed dialog, A's dialog
# then opens at 10.
for s in A B; do
  X "$s" menu a 218
  sleep 1.2
  shot "$s" user_check_partner
  X "$s" key Escape \; wait 300 \; rclick 570 392
  sleep 0.8
done
X B menu s 76
sleep 1.0
X B key End
sleep 0.3
shot B speed_set
X B key Return
sleep 1.5
X A menu s 76
sleep 1.0
shot A speed_seen
X A key Escape
sleep 0.5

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
  echo "modem_pair: $line of one core"
  if [ -n "${DZ_PAIR_THREADS:-}" ]; then
    for s in "$@"; do
      for t in /proc/"${gpid[$s]}"/task/*; do
        echo "modem_pair: $s thread $(cat "$t/comm"): $(awk '{ print $14 + $15 }' "$t/stat") ticks in all"
      done
    done
  fi
}
sleep 2
idle "connected preparation screens over the TCP line (A answerer, B caller)" A B

# A stops (kill -STOP; its connection stays up): B hears nothing on the
# line and shows the lost link within 30 s. Then A goes on and quits.
kill -STOP "${gpid[A]}"
stopped=$(date +%s)
wait_mark B link-lost 45
lost=$(( $(date +%s) - stopped ))
echo "modem_pair: B saw the silent line as lost after ${lost} s"
[ "$lost" -le 32 ] || { echo "modem_pair: later than the 30 s silence limit" >&2; exit 1; }
sleep 0.5
shot B link_lost_message
kill -CONT "${gpid[A]}"
kill -TERM "${gpid[A]}"
echo "modem_pair: both connected over the TCP line; B saw A fall silent"
