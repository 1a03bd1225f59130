#!/usr/bin/env bash
# Computer against computer on every shipped map: two seeds each for 36
# game hours with every record checked after every served unit; every game
# goes on or ends with a game end code, units move, cities change hands
# (the computer armies capture), the first seed run again gives
# byte-identical tables, and two seeds give other tables on some map. A third
# game starts with the carriers filled, so that the check also sees carriers
# lost with their cargo. Arguments: the runner, the game folder.
set -euo pipefail
runner=$1
dir=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
maps=()
for f in "$dir"/MAP[0-9][0-9].RQA; do
  [ -e "$f" ] || continue
  n=$(basename "$f" .RQA)
  maps+=($((10#${n#MAP})))
done
[ ${#maps[@]} -gt 0 ] || { echo "no shipped maps in $dir"; exit 1; }

# The city table inside the runner's tables (after the units and the map).
cities() { head -c $((200 * 88 + 3 * 4096 + 1536)) "$1" | tail -c 1536; }

# One map's games; its failures go to $tmp/fail.<map>.
play() {
  local m=$1 s line moved end status
  "$runner" --dir "$dir" --map "$m" --minutes 0 --out "$tmp/$m.start.bin" >/dev/null 2>&1 ||
    echo "map $m: does not load" >>"$tmp/fail.$m"
  "$runner" --dir "$dir" --map "$m" --seed 1 --minutes 2160 --auto --aboard --check all --out /dev/null \
    >/dev/null 2>"$tmp/$m.aboard.err" ||
    echo "map $m with carriers filled: status $? $(cat "$tmp/$m.aboard.err")" >>"$tmp/fail.$m"
  for s in 1 2; do
    status=0
    "$runner" --dir "$dir" --map "$m" --seed "$s" --minutes 2160 --auto --check all --out "$tmp/$m.$s.bin" \
      >"$tmp/$m.$s.txt" 2>"$tmp/$m.$s.err" || status=$?
    if [ "$status" -ne 0 ]; then
      echo "map $m seed $s: status $status $(cat "$tmp/$m.$s.err")" >>"$tmp/fail.$m"
      continue
    fi
    line=$(cat "$tmp/$m.$s.txt")
    moved=$(sed -n 's/.* moved \([0-9]*\) .*/\1/p' <<<"$line")
    end=$(sed -n 's/.* end \(-\{0,1\}[0-9]*\) .*/\1/p' <<<"$line")
    [ "${moved:-0}" -gt 0 ] || echo "map $m seed $s: no unit moved" >>"$tmp/fail.$m"
    if cmp -s <(cities "$tmp/$m.start.bin") <(cities "$tmp/$m.$s.bin"); then
      echo "map $m seed $s: no city changed hands" >>"$tmp/fail.$m"
    fi
    case $end in -1|0|2|4|5) ;; *) echo "map $m seed $s: end code '$end'" >>"$tmp/fail.$m" ;; esac
  done
  if "$runner" --dir "$dir" --map "$m" --seed 1 --minutes 2160 --auto --check none --out "$tmp/$m.again.bin" \
    >/dev/null 2>&1; then
    cmp -s "$tmp/$m.1.bin" "$tmp/$m.again.bin" || echo "map $m: same seed, different tables" >>"$tmp/fail.$m"
  else
    echo "map $m: the repeated game failed" >>"$tmp/fail.$m"
  fi
  # A small map may play out alike under two seeds; every map alike means
  # the seed is not used.
  if cmp -s "$tmp/$m.1.bin" "$tmp/$m.2.bin"; then touch "$tmp/alike.$m"; fi
}
for m in "${maps[@]}"; do play "$m" & done
wait
alike=$(find "$tmp" -name 'alike.*' | wc -l)
[ "$alike" -lt "${#maps[@]}" ] || echo "every map: two seeds, same tables" >"$tmp/fail.seeds"
if ls "$tmp"/fail.* >/dev/null 2>&1; then
  cat "$tmp"/fail.*
  exit 1
fi
echo "ok: maps ${maps[*]}"
