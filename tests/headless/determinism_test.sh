#!/usr/bin/env bash
# The headless runner twice with one seed gives byte-identical tables; a
# second seed gives other tables. Arguments: the runner, the game folder.
set -euo pipefail
runner=$1
dir=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$runner" --dir "$dir" --map 1 --seed 7 --minutes 300 --out "$tmp/a.bin" >"$tmp/a.txt"
"$runner" --dir "$dir" --map 1 --seed 7 --minutes 300 --out "$tmp/b.bin" >"$tmp/b.txt"
"$runner" --dir "$dir" --map 1 --seed 8 --minutes 300 --out "$tmp/c.bin" >"$tmp/c.txt"
cmp "$tmp/a.bin" "$tmp/b.bin" || { echo "same seed, different tables"; exit 1; }
if cmp -s "$tmp/a.bin" "$tmp/c.bin"; then
  echo "another seed gave the same tables"
  exit 1
fi
# The printed lines agree but for the speed.
[ "$(sed 's/ minutes\/s.*//' "$tmp/a.txt")" = "$(sed 's/ minutes\/s.*//' "$tmp/b.txt")" ] || { echo "reports differ"; exit 1; }
# A folder without the map is refused with status 1.
set +e
"$runner" --dir "$tmp" --map 1 --minutes 1 2>/dev/null
status=$?
set -e
[ "$status" -eq 1 ] || { echo "a missing map gave status $status"; exit 1; }
echo ok
