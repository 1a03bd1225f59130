#!/usr/bin/env bash
# The layering check passes on a tree whose includes point down and fails,
# naming the line, on one planted upward or Qt include.
set -euo pipefail
script=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/src/platform" "$tmp/src/shell/qt" "$tmp/src/screen" "$tmp/src/world"
echo 'set(DZ_LAYERS platform records shell screen world game)' > "$tmp/layers.cmake"
printf '#include "platform/a.h"\n#include <vector>\n' > "$tmp/src/shell/s.cpp"
printf '#include "shell/s.h"\n#include "screen/w.h"\n' > "$tmp/src/screen/w.cpp"
printf '#include "shell/s.h"\n' > "$tmp/src/shell/qt/q.cpp"
printf '#include "world/m.h"\n' > "$tmp/src/shell/qt/main.cpp"
"$script" "$tmp/src" "$tmp/layers.cmake"

check_fails() {  # file line expected-text
  printf '%s\n' "$2" >> "$tmp/src/$1"
  if out=$("$script" "$tmp/src" "$tmp/layers.cmake"); then
    echo "planted include in $1 was not found"; exit 1
  fi
  grep -q "$3" <<<"$out" || { echo "unexpected report: $out"; exit 1; }
  sed -i '$d' "$tmp/src/$1"
  "$script" "$tmp/src" "$tmp/layers.cmake"
}
check_fails screen/w.cpp '#include "world/map_input.h"' "screen/w.cpp:3: 'screen' includes the higher layer 'world'"
check_fails shell/s.cpp '  #  include "screen/zones.h"' "shell/s.cpp:3"
check_fails shell/qt/q.cpp '#include "screen/zones.h"' "shell/qt/q.cpp:2"
check_fails world/x.h '#include "shell/qt/qt_host.h"' "includes the Qt shell"
echo "layering check: ok"
