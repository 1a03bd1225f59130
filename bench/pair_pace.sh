#!/usr/bin/env bash
# Whole-process two-player pace: two games play each other by clicks
# (scripts/link_pair.sh with DZ_PAIR_PLAY: MAP01, every unit on AUTO, news
# strips and battle panels shown on both, speed 10 with simple battles),
# each under its own virtual X server, over a network made for the case:
#   lan      loopback in a private network namespace
#   loss1    the same with 1 % of the UDP datagrams dropped on input (an
#            nftables rule; each datagram, either way, may be dropped)
#   loss10   the same with 10 %
#   delay20  each game in a network namespace of its own on a tap device;
#            the two taps are joined through two vde_switch hubs with a
#            wirefilter between them that delays each direction 20 ms
# For each case it prints the two-player pace beside the world-running
# machine's own pace in the same run (its wall time less its time in frame
# sends, from the world-hash trace marks), the time automatic deployment
# took to reach the partner each way, and the CPU share of each connected
# game idle on the preparation screens and with the world held; then a
# standalone run of MAP01 at the same speed (bench/game_speed.sh: quick play,
# whose battles are animated). Needs root (namespaces, nftables, taps).
# Everything it makes (namespaces, taps, switches, X servers, games, temp
# folders) goes when it ends, also on failure.
#   bench/pair_pace.sh [build dir] [case ...]     (all four by default)
# DZ_PACE_PLAY_SECONDS: the seconds of play measured (90 by default);
# DZ_PACE_IDLE_SECONDS: the seconds of each idle measurement (10);
# DZ_PAIR_DISPLAY: the first X display number tried (90 by default);
# DZ_PACE_STANDALONE=0: no standalone run. DZ_PACE_SHOTS=<dir>: each case's
# pictures and saves are kept in <dir>/<case>.shots. A case delayNN delays
# each direction NN ms.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
shift || true
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(lan loss1 loss10 delay20)
me=pair_pace
[ "$(id -u)" -eq 0 ] || { echo "$me: needs root (network namespaces)" >&2; exit 2; }
unset QT_QPA_PLATFORM

# The whole benchmark runs in a private network namespace of its own, so
# that nothing it changes (link_pair.sh shapes its loopback) reaches the
# machine's.
if [ -z "${DZ_PACE_NETNS:-}" ]; then
  exec env DZ_PACE_NETNS=1 unshare -n bash "$0" "$build" "${cases[@]}"
fi
ip link set lo up

work=$(mktemp -d)
tag=$$
nsA=dzpaceA$tag nsB=dzpaceB$tag
daemons=()
cleanup() {
  local f
  for f in "${daemons[@]}"; do [ -s "$f" ] && kill -TERM "$(cat "$f")" 2>/dev/null || true; done
  ip netns del "$nsA" 2>/dev/null || true
  ip netns del "$nsB" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

play=${DZ_PACE_PLAY_SECONDS:-90}
idle=${DZ_PACE_IDLE_SECONDS:-10}

# run_pair <case>: link_pair.sh's two-player game; its output in
# $work/<case>.log.
run_pair() {
  local c=$1
  DZ_PAIR_NETNS=1 DZ_PAIR_PLAY=1 DZ_PAIR_PLAY_SECONDS="$play" DZ_PAIR_IDLE="$idle" \
    DZ_GAME_INI=$'[Environ]\nGameEnvP=65533' \
    "$top/scripts/link_pair.sh" "$build" "${DZ_PACE_SHOTS:-$work}/$c.shots" >"$work/$c.log" 2>&1
}

# delay_net <ms>: two namespaces on taps joined by hubs and a wirefilter.
delay_net() {
  local ms=$1 s
  command -v vde_switch >/dev/null && command -v wirefilter >/dev/null ||
    { echo "$me: vde_switch or wirefilter is missing (Debian package vde2)" >&2; return 2; }
  ip netns add "$nsA"
  ip netns add "$nsB"
  # Both programs end at the end of their input unless they run as
  # daemons; their process ids come from their pid files.
  for s in A B; do
    vde_switch --hub --sock "$work/sw$s" --tap "dzpt$s$tag" --daemon --pidfile "$work/sw$s.pid" </dev/null
    daemons+=("$work/sw$s.pid")
  done
  wirefilter -v "$work/swA:$work/swB" -d "$ms" --daemon --pidfile "$work/wf.pid" </dev/null
  daemons+=("$work/wf.pid")
  ip link set "dzptA$tag" netns "$nsA"
  ip link set "dzptB$tag" netns "$nsB"
  ip -n "$nsA" addr add 10.77.0.1/24 brd + dev "dzptA$tag"
  ip -n "$nsB" addr add 10.77.0.2/24 brd + dev "dzptB$tag"
  for s in A B; do
    local ns="nsA"
    [ "$s" = B ] && ns=nsB
    ip -n "${!ns}" link set lo up
    ip -n "${!ns}" link set "dzpt$s$tag" up
  done
}

# summary <case>: the figures from the case's log.
summary() {
  local c=$1 log=$work/$1.log
  grep -E "automatic deployment|of one core|world hashes|did not|ended by itself|no '|differ" "$log" | sed "s/^link_pair: /$me: $c: /"
  local hours ms wait
  read -r hours ms < <(sed -n 's/.*pace at speed 10 with simple battles: \([0-9]*\) game hours in \([0-9]*\) ms.*/\1 \2/p' "$log") || true
  read -r wait sends < <(sed -n 's/.*A spent \([0-9]*\) ms of \([0-9]*\) ms in frame sends.*/\1 \2/p' "$log") || true
  if [ -n "${hours:-}" ] && [ -n "${wait:-}" ]; then
    local hashHours
    hashHours=$(sed -n 's/.* over \([0-9]*\) game hours$/\1/p' "$log")
    awk -v c="$c" -v h="$hours" -v t="$ms" -v w="$wait" -v s="$sends" -v hh="$hashHours" -v me="$me" 'BEGIN {
      pair = 60000 * h / t
      own = (s > w && hh > 0) ? 60000 * hh / (s - w) : 0
      printf "%s: %s: two-player pace %.2f game minutes/s (%d game hours in %.1f s); the world-running machine alone %.2f (%d game hours in %.1f s less %.1f s in frame sends): %.0f%% of its own pace\n",
        me, c, pair, h, t / 1000, own, hh, s / 1000, w / 1000, (own > 0 ? 100 * pair / own : 0)
    }'
  else
    echo "$me: $c: no pace figures (see the log below)"
    tail -n 15 "$log" | sed "s/^/$me: $c: | /"
  fi
}

status=0
for c in "${cases[@]}"; do
  echo "$me: case $c (${play} s of play)"
  case $c in
    lan) run_pair "$c" || status=1 ;;
    loss1 | loss10)
      command -v nft >/dev/null || { echo "$me: nft is missing (Debian package nftables)" >&2; status=1; continue; }
      # In this private namespace both games' datagrams come in through its
      # loopback: each one, either way, is dropped at the share given.
      nft add table inet dzpace
      nft add chain inet dzpace input '{ type filter hook input priority 0; }'
      nft add rule inet dzpace input meta l4proto udp numgen random mod 100 '<' "${c#loss}" drop
      run_pair "$c" || status=1
      nft delete table inet dzpace
      ;;
    delay[0-9]*)
      delay_net "${c#delay}" || { status=1; continue; }
      DZ_PAIR_EXEC_A="ip netns exec $nsA" DZ_PAIR_EXEC_B="ip netns exec $nsB" run_pair "$c" || status=1
      ;;
    *) echo "$me: unknown case $c" >&2; status=1; continue ;;
  esac
  summary "$c"
  cp "$work/$c.log" "$top/build/pair_pace_$c.log" 2>/dev/null || true
done

[ "${DZ_PACE_STANDALONE:-1}" = 0 ] || echo "$me: standalone: $("$top/bench/game_speed.sh" "$build" 10 2>&1 | tail -1)"
exit "$status"
