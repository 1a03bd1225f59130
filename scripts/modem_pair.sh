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

if [ -z "${DZ_PAIR_NETNS:-}" ]; then
  command -v unshare >/dev/null || { echo "modem_pair: unshare is missing" >&2; exit 2; }
  exec env DZ_PAIR_NETNS=1 unshare -n bash "$0" "$build" "$out"
fi
ip link set lo up

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/[0-9][0-9]_*.png
for need in Xvfb import; do
  command -v "$need" >/dev/null || { echo "modem_pair: $need is missing" >&2; exit 2; }
done
for f in "$build/game/dodizo" "$build/bench/bench_xclick" "$build/game/MAP01.RQA"; do
  [ -e "$f" ] || { echo "modem_pair: $f is missing (build dodizo game_data bench_xclick)" >&2; exit 2; }
done

work=$(mktemp -d)
declare -A disp gpid xpid
cleanup() {
  for s in A B; do
    [ -n "${gpid[$s]:-}" ] && kill -CONT "${gpid[$s]}" 2>/dev/null && kill -TERM "${gpid[$s]}" 2>/dev/null || true
    [ -n "${xpid[$s]:-}" ] && kill -TERM "${xpid[$s]}" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_display() {
  local d=$1
  while [ -e "/tmp/.X$d-lock" ] || [ -e "/tmp/.X11-unix/X$d" ]; do d=$((d + 1)); done
  echo "$d"
}

# start <side> <display from>: a fresh game folder, lock folder and X server.
start() {
  local s=$1 d
  d=$(free_display "$2")
  mkdir -p "$work/$s/game" "$work/$s/run"
  chmod 700 "$work/$s/run"
  cp -r "$build/game/." "$work/$s/game/"
  rm -f "$work/$s/game/DODIZO.INI"
  # The settings file: the TCP line (A answers on port 34900), and
  # DZ_GAME_INI's lines for both (e.g. $'[Environ]\nGameEnvP=65533').
  printf '%s\n' "${ini[$s]}" "${DZ_GAME_INI:-}" >"$work/$s/game/DODIZO.INI"
  : >"$work/$s/trace"
  Xvfb ":$d" -screen 0 1280x1024x24 -nolisten tcp -ardelay 100000 >/dev/null 2>&1 &
  xpid[$s]=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$d" ] && break; sleep 0.1; done
  disp[$s]=$d
  env DISPLAY=":$d" XDG_RUNTIME_DIR="$work/$s/run" DODIZO_GAME_DIR="$work/$s/game" SDL_AUDIODRIVER=dummy \
    DODIZO_TRACE="$work/$s/trace" "$build/game/dodizo" >"$work/$s/log" 2>&1 &
  gpid[$s]=$!
}

X() {
  local s=$1
  shift
  DISPLAY=":${disp[$s]}" "$build/bench/bench_xclick" "$@"
}

n=0
# shot <side> <name> [extra width]: the game window with its dialogs and
# menus (a popup at the right edge needs some width beyond the window).
shot() {
  local s=$1 g file extra=${3:-0}
  g=$(X "$s" geometry) || { echo "modem_pair: no game window on $s for $2" >&2; return 0; }
  set -- "$1" "$2" $g
  n=$((n + 1))
  file=$(printf '%s/%02d_%s_%s.png' "$out" "$n" "$1" "$2")
  DISPLAY=":${disp[$1]}" import -window root -crop "$(($5 + extra))x${6}+${3}+${4}" +repage "$file"
  echo "$(basename "$file")"
}

alive() {
  kill -0 "${gpid[$1]}" 2>/dev/null || { echo "modem_pair: game $1 ended by itself" >&2; cat "$work/$1/log" >&2; exit 1; }
}

# marks <side> <stage>: how often the stage was marked.
marks() { grep -c " $2\$" "$work/$1/trace" 2>/dev/null || true; }

# wait_mark <side> <stage> <seconds> [count]: waits until the stage has been
# marked count times (1 by default).
wait_mark() {
  local want=${4:-1}
  for _ in $(seq $(($3 * 10))); do
    [ "$(marks "$1" "$2")" -ge "$want" ] && return 0
    sleep 0.1
  done
  echo "modem_pair: no '$2' mark on $1 after $3 s" >&2
  return 1
}

# A new corps on a new user disk, then the preparation screen.
corps() {
  local s=$1 name=$2
  alive "$s"
  X "$s" click 320 200; sleep 1.2; X "$s" click 320 200
  wait_mark "$s" title-menu 20
  sleep 0.8
  X "$s" click 315 358; sleep 1.0
  X "$s" click 466 173; sleep 1.0
  X "$s" click 276 378 \; type "$name"; sleep 0.5
  X "$s" key Return; sleep 0.8
  X "$s" type Bob \; key Return; sleep 1.0
  X "$s" click 490 156; sleep 1.0
  X "$s" click 195 278; sleep 1.5
  X "$s" click 320 250; sleep 2.5
  X "$s" click 320 250; sleep 1.5
  X "$s" click 315 325
  wait_mark "$s" preparation 15
  sleep 1.5
}

# The game-mode row of the status panel opens the popup at the pointer.
game_mode_popup() {
  X "$1" click 565 172
  sleep 1.0
}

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
