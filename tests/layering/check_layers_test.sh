#!/usr/bin/env bash
# The layering check passes on a tree whose includes point down and fails,
# naming the line, on one planted upward or Qt include.
set -euo pipefail
script=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/src/platform" "$tmp/src/shell/qt" "$tmp/src/screen" "$tmp/src/world" \
         "$tmp/src/link/net" "$tmp/src/link/session" "$tmp/src/game"
printf '%s\n' 'set(DZ_LAYERS platform records shell screen world link game)' \
       'set(DZ_LINK_LAYERS net session play)' > "$tmp/layers.cmake"
printf '#include "platform/a.h"\n#include <vector>\n' > "$tmp/src/shell/s.cpp"
printf '#include "shell/s.h"\n#include "screen/w.h"\n' > "$tmp/src/screen/w.cpp"
printf '#include "shell/s.h"\n' > "$tmp/src/shell/qt/q.cpp"
printf '#include "world/m.h"\n' > "$tmp/src/shell/qt/main.cpp"
# A layer with folders of its own: each may include its own and the lower
# ones; the layers above include any of them.
printf '#include "link/net/n.h"\n#include "world/m.h"\n' > "$tmp/src/link/net/n.cpp"
printf '#include "link/net/n.h"\n#include "link/session/s.h"\n' > "$tmp/src/link/session/s.cpp"
printf '#include "link/session/s.h"\n#include "link/play/p.h"\n' > "$tmp/src/game/g.cpp"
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
check_fails link/net/n.cpp '#include "link/session/s.h"' "link/net/n.cpp:3: 'link/net' includes the higher layer 'link/session'"
check_fails link/session/s.cpp '#include "link/play/p.h"' "link/session/s.cpp:3: 'link/session' includes the higher layer 'link/play'"
check_fails link/session/s.cpp '#include "game/g.h"' "link/session/s.cpp:3: 'link' includes the higher layer 'game'"
check_fails game/g.cpp '#include "link/s.h"' "game/g.cpp:3: includes a header in none of the folders of 'link'"

# A file of that layer outside its folders is in no layer.
check_file_fails() {  # file expected-text
  printf '#include "link/net/n.h"\n' > "$tmp/src/$1"
  if out=$("$script" "$tmp/src" "$tmp/layers.cmake"); then
    echo "file $1 outside the layer's folders was not found"; exit 1
  fi
  grep -q "$2" <<<"$out" || { echo "unexpected report: $out"; exit 1; }
  rm -rf "$tmp/src/$1"
  "$script" "$tmp/src" "$tmp/layers.cmake"
}
check_file_fails link/stray.cpp "link/stray.cpp: in none of the folders of 'link'"
mkdir -p "$tmp/src/link/other"
check_file_fails link/other/o.h "link/other/o.h: in none of the folders of 'link'"
echo "layering check: ok"

# The library check: a lower library that needs a symbol defined only in a
# higher one is found; with the symbol moved down it passes.
libs="$tmp/build/src"
mkdir -p "$libs" "$tmp/obj"
lib() {  # name source
  printf '%s\n' "$2" > "$tmp/obj/$1.cpp"
  c++ -c "$tmp/obj/$1.cpp" -o "$tmp/obj/$1.o"
  rm -f "$libs/libdz_$1.a"
  ar rcs "$libs/libdz_$1.a" "$tmp/obj/$1.o"
}
lib platform 'namespace dz { int Base() { return 1; } }'
lib records 'namespace dz { int Base(); int Rec() { return Base(); } }'
lib shell 'namespace dz { int Up(); int Shell() { return Up(); } }'
lib screen 'namespace dz { int Up() { return 2; } }'
lib world 'namespace dz { int Base(); int World() { return Base(); } }'
# A layer with folders: its objects sit in the build tree by folder.
link_lib() {  # net-source session-source
  local d="$tmp/build/src/CMakeFiles/dz_link.dir/link"
  mkdir -p "$d/net" "$d/session"
  printf '%s\n' "$1" > "$tmp/obj/n.cpp"
  printf '%s\n' "$2" > "$tmp/obj/s.cpp"
  c++ -c "$tmp/obj/n.cpp" -o "$d/net/n.cpp.o"
  c++ -c "$tmp/obj/s.cpp" -o "$d/session/s.cpp.o"
  rm -f "$libs/libdz_link.a"
  ar rcs "$libs/libdz_link.a" "$d/net/n.cpp.o" "$d/session/s.cpp.o"
}
link_lib 'namespace dz { int World(); int Net() { return World(); } }' \
         'namespace dz { int Net(); int Session() { return Net(); } }'
lib game 'namespace dz { int Up(); int Game() { return Up(); } }'
if out=$("$script" --libs "$tmp/build" "$tmp/layers.cmake"); then
  echo "the upward call from the shell library was not found"; exit 1
fi
grep -q "libdz_shell.a: needs 'dz::Up()'" <<<"$out" || { echo "unexpected report: $out"; exit 1; }
lib shell 'namespace dz { int Shell() { return 3; } }'
"$script" --libs "$tmp/build" "$tmp/layers.cmake"
# Inside the layer: a lower folder that needs a higher folder's symbol.
link_lib 'namespace dz { int Session(); int Net() { return Session(); } }' \
         'namespace dz { int Session() { return 1; } }'
if out=$("$script" --libs "$tmp/build" "$tmp/layers.cmake"); then
  echo "the upward call from the link's lower folder was not found"; exit 1
fi
grep -q "libdz_link.a: link/net/n.cpp.o needs 'dz::Session()' from a higher folder" <<<"$out" ||
  { echo "unexpected report: $out"; exit 1; }
link_lib 'namespace dz { int Net() { return 4; } }' 'namespace dz { int Net(); int Session() { return Net(); } }'
"$script" --libs "$tmp/build" "$tmp/layers.cmake"
echo "library check: ok"
