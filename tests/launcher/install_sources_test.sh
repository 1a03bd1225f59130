#!/bin/sh
# Every file `cmake --install` copies out of the build tree is made by the
# play target (the one scripts/play builds) or at configure time, so an
# install after scripts/play finds everything it needs.
#   install_sources_test.sh <build dir> <make program>
set -eu
build=$(cd "$1" && pwd)
make=$2
case $(basename "$make") in
  ninja*) ;;
  *) echo "FAIL: this check reads the Ninja build graph; $make is not Ninja" >&2; exit 1 ;;
esac
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The files of the play target's build graph, as absolute paths.
"$make" -C "$build" -t graph play | sed -n 's/.*label="\([^"]*\)".*/\1/p' >"$tmp/nodes"
sed "s|^\([^/]\)|$build/\1|" "$tmp/nodes" | sort -u >"$tmp/made"
made() { grep -qxF "$1" "$tmp/made"; }

# What the install scripts copy: the quoted paths after FILES.
find "$build" -name cmake_install.cmake -exec grep -h 'file(INSTALL' {} + |
  sed -n 's/.* FILES \(\("[^"]*" *\)*\).*/\1/p' | tr ' ' '\n' | tr -d '"' | grep . | sort -u >"$tmp/sources"
[ -s "$tmp/sources" ] || { echo "FAIL: no install rule found under $build" >&2; exit 1; }

fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
while IFS= read -r src; do
  case $src in
    "$build"/game | "$build"/game/)
      # The game folder is filled by the two content compilers.
      made "$build/content.stamp" || fail "the game folder's data is not made by the play target"
      made "$build/content_av.stamp" || fail "the game folder's music and texts are not made by the play target"
      ;;
    "$build"/launcher/*)
      [ -f "$src" ] || fail "$src is not written at configure time"
      ;;
    "$build"/*)
      made "$src" || fail "$src is installed but not made by the play target"
      ;;
  esac
done <"$tmp/sources"
made "$build/game/dodizo" || fail "the program is not made by the play target"
[ "$fails" -eq 0 ] || exit 1
echo "every installed file of the build tree is made by the play target"
