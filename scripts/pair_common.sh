# Shared by the two-process scripts (link_pair.sh, modem_pair.sh), sourced
# after they set top, build, out, me (the message prefix) and write_ini
# <side> (the settings file a side starts with): the private network
# namespace, the checks, the work folder and its cleanup, and the helpers
# that start a side (its own game folder, lock folder and X server), click,
# take screenshots and wait for stage marks.
if [ -z "${DZ_PAIR_NETNS:-}" ]; then
  command -v unshare >/dev/null || { echo "$me: unshare is missing" >&2; exit 2; }
  exec env DZ_PAIR_NETNS=1 unshare -n bash "$0" "$build" "$out"
fi
ip link set lo up
# DZ_PAIR_NETEM (e.g. "delay 60ms 20ms", "loss 10%"): netem's options for
# the loopback, which every datagram passes once (so the figures are each
# way). A kernel without netem gets the same from scripts/lo_netem.py,
# which holds back or drops the packets that an iptables NFQUEUE rule
# on the way out hands it (needs iptables).
netem_pid=
netem_root=
if [ -n "${DZ_PAIR_NETEM:-}" ]; then
  # shellcheck disable=SC2086
  if tc qdisc add dev lo root handle 1: netem $DZ_PAIR_NETEM 2>/dev/null; then
    netem_root=1
  else
    command -v iptables >/dev/null || { echo "$me: no netem in this kernel, and iptables is missing for lo_netem.py" >&2; exit 2; }
    iptables -A OUTPUT -o lo -j NFQUEUE --queue-num 7 --queue-bypass
    # shellcheck disable=SC2086
    python3 "$top/scripts/lo_netem.py" 7 $DZ_PAIR_NETEM &
    netem_pid=$!
    sleep 0.5
    kill -0 "$netem_pid" 2>/dev/null || { echo "$me: lo_netem.py did not start" >&2; exit 2; }
  fi
  echo "$me: the loopback with $DZ_PAIR_NETEM ($([ -n "$netem_root" ] && echo netem || echo lo_netem.py))"
fi
# lo_rate <rate> / lo_rate_off: the loopback's rate held down (a token
# bucket, below netem where that is the root) and let free again.
lo_rate() {
  if [ -n "$netem_root" ]; then
    tc qdisc add dev lo parent 1:1 handle 10: tbf rate "$1" burst 1600 latency 3s
  else
    tc qdisc add dev lo root tbf rate "$1" burst 1600 latency 3s
  fi
}
lo_rate_off() {
  if [ -n "$netem_root" ]; then tc qdisc del dev lo parent 1:1 handle 10:; else tc qdisc del dev lo root; fi
}

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/[0-9][0-9]*_*.png "$out"/save_*.RQA
for need in Xvfb import; do
  command -v "$need" >/dev/null || { echo "$me: $need is missing" >&2; exit 2; }
done
for f in "$build/game/dodizo" "$build/bench/bench_xclick" "$build/game/MAP01.RQA"; do
  [ -e "$f" ] || { echo "$me: $f is missing (build dodizo game_data bench_xclick)" >&2; exit 2; }
done

work=$(mktemp -d)
declare -A disp gpid xpid
cleanup() {
  for s in A B; do
    [ -n "${gpid[$s]:-}" ] && kill -CONT "${gpid[$s]}" 2>/dev/null && kill -TERM "${gpid[$s]}" 2>/dev/null || true
    [ -n "${xpid[$s]:-}" ] && kill -TERM "${xpid[$s]}" 2>/dev/null || true
  done
  [ -n "$netem_pid" ] && kill -TERM "$netem_pid" 2>/dev/null || true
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
  write_ini "$s"
  : >"$work/$s/trace"
  Xvfb ":$d" -screen 0 1280x1024x24 -nolisten tcp -ardelay 100000 >/dev/null 2>&1 &
  xpid[$s]=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$d" ] && break; sleep 0.1; done
  disp[$s]=$d
  # DZ_PAIR_EXEC_<side>: a command the side's game runs under (e.g. "ip
  # netns exec <name>" for a network namespace of its own).
  local wrap="DZ_PAIR_EXEC_$s"
  ${!wrap:-} env QT_QPA_PLATFORM=xcb DISPLAY=":$d" XDG_RUNTIME_DIR="$work/$s/run" DODIZO_GAME_DIR="$work/$s/game" \
    SDL_AUDIODRIVER=dummy DODIZO_TRACE="$work/$s/trace" "$build/game/dodizo" >"$work/$s/log" 2>&1 &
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
  g=$(X "$s" geometry) || { echo "$me: no game window on $s for $2" >&2; return 0; }
  set -- "$1" "$2" $g
  n=$((n + 1))
  file=$(printf '%s/%02d_%s_%s.png' "$out" "$n" "$1" "$2")
  DISPLAY=":${disp[$1]}" import -window root -crop "$(($5 + extra))x${6}+${3}+${4}" +repage "$file"
  echo "$(basename "$file")"
}

alive() {
  kill -0 "${gpid[$1]}" 2>/dev/null || { echo "$me: game $1 ended by itself" >&2; cat "$work/$1/log" >&2; exit 1; }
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
  echo "$me: no '$2' mark on $1 after $3 s" >&2
  # Both screens and both games' traces and logs, kept for a look.
  local t
  for t in A B; do
    [ -n "${gpid[$t]:-}" ] || continue
    shot "$t" "no_$2" >/dev/null
    cp "$work/$t/trace" "$out/$t.trace" 2>/dev/null || true
    cp "$work/$t/log" "$out/$t.log" 2>/dev/null || true
  done
  return 1
}

# A new corps on a new user disk, then the preparation screen; the corps'
# weapon type by its row in the type list (DZ_PAIR_CORPS_ROW: 96 land, 156
# by default).
corps() {
  local s=$1 name=$2 row=${DZ_PAIR_CORPS_ROW:-156}
  alive "$s"
  X "$s" click 320 200; sleep 1.2; X "$s" click 320 200
  wait_mark "$s" title-menu 20
  sleep 0.8
  X "$s" click 315 358; sleep 1.0
  X "$s" click 466 173; sleep 1.0
  X "$s" click 276 378 \; type "$name"; sleep 0.5
  X "$s" key Return; sleep 0.8
  X "$s" type Bob \; key Return; sleep 1.0
  X "$s" click 490 "$row"; sleep 1.0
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
