#!/bin/sh
# Installs the build into a temporary prefix and runs the installed launcher
# with a stand-in program: the first run lays out the user's game folder,
# a newer release then replaces only the shipped files the user has not
# changed, and never the settings, saves or corps files.
#   launcher_test.sh <build dir>
set -eu
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
user="$tmp/user"
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
check_same() { cmp -s "$1" "$2" || fail "$3"; }
check_differs() { cmp -s "$1" "$2" && fail "$3" || true; }

cmake --install "$build" --prefix "$prefix" >/dev/null
data="$prefix/share/dodizo"
launcher="$prefix/bin/dodizo"
[ -x "$launcher" ] || { echo "FAIL: no launcher" >&2; exit 1; }

# The installed desktop entry and icons.
desktop="$prefix/share/applications/dodizo.desktop"
[ -f "$desktop" ] || fail "no desktop entry"
grep -qx 'Exec=dodizo' "$desktop" || fail "desktop entry does not run dodizo"
grep -qx 'Icon=dodizo' "$desktop" || fail "desktop entry names no icon"
grep -q '^Name\[ja\]=.' "$desktop" || fail "desktop entry has no Japanese name"
grep -q '^Comment\[ja\]=.' "$desktop" || fail "desktop entry has no Japanese comment"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop entry does not validate"
fi
for size in 32 64 128; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/dodizo.png"
  [ -f "$icon" ] || { fail "no ${size}px icon"; continue; }
  # PNG signature, then the IHDR width and height.
  head -c 4 "$icon" | od -An -c | grep -q 'P   N   G' || fail "${size}px icon is not a PNG"
  dims=$(od -An -tu1 -j16 -N8 "$icon" | tr -s ' ')
  [ "$dims" = " 0 0 0 $size 0 0 0 $size" ] || fail "${size}px icon is ${dims}"
done

# A stand-in for the program: records the folder it was given.
cat >"$prefix/lib/dodizo/dodizo" <<'STUB'
#!/bin/sh
printf '%s\n' "$DODIZO_GAME_DIR" >"$DODIZO_GAME_DIR/.ran"
STUB
chmod +x "$prefix/lib/dodizo/dodizo"

# First run: every shipped file copied, each in the manifest.
DODIZO_GAME_DIR="$user" "$launcher"
[ "$(cat "$user/.ran")" = "$user" ] || fail "program not run in the user folder"
for f in "$data"/*; do
  name=$(basename "$f")
  check_same "$f" "$user/$name" "first run: $name not copied"
  grep -q "  $name\$" "$user/.dodizo-shipped" || fail "first run: $name not in the manifest"
done
[ -z "$(ls "$user" | grep -i dodizo.ini)" ] || fail "a settings file was shipped"

# The user's own files and changes; then a newer release.
echo "[Environ]" >"$user/DODIZO.INI"
echo "quick save" >"$user/TMPGAME.RQA"
echo "corps" >"$user/USR_UNIT.RQA"
echo "edited by the user" >"$user/RQ_GAME.HLP"
rm "$user/NEWS.WAV"
echo "placed by the user" >"$user/EXTRA.RQA"
chmod u+w "$data"/*
echo "release 2 units" >"$data/UNIT.RQA"
echo "release 2 help" >"$data/RQ_GAME.HLP"
echo "release 2 file" >"$data/NEW2.RQA"
echo "release 2 other" >"$data/EXTRA.RQA"
echo "shipped settings" >"$data/DODIZO.INI"
echo "shipped corps" >"$data/USR_UNIT.RQA"
cp "$user/MAP01.RQA" "$tmp/map01.before"
DODIZO_GAME_DIR="$user" "$launcher"
check_same "$data/UNIT.RQA" "$user/UNIT.RQA" "unchanged shipped file not replaced by the newer release"
check_same "$data/NEW2.RQA" "$user/NEW2.RQA" "new shipped file not copied"
check_same "$data/NEWS.WAV" "$user/NEWS.WAV" "removed shipped file not copied again"
check_same "$tmp/map01.before" "$user/MAP01.RQA" "file of the same release changed"
[ "$(cat "$user/RQ_GAME.HLP")" = "edited by the user" ] || fail "a file the user changed was replaced"
[ "$(cat "$user/EXTRA.RQA")" = "placed by the user" ] || fail "a file the launcher did not copy was replaced"
[ "$(cat "$user/DODIZO.INI")" = "[Environ]" ] || fail "settings replaced"
[ "$(cat "$user/TMPGAME.RQA")" = "quick save" ] || fail "quick save replaced"
[ "$(cat "$user/USR_UNIT.RQA")" = "corps" ] || fail "corps file replaced"
ls -a "$user" | grep -q '\.new$' && fail "a temporary copy was left"

# The user's change stays known as a change on later runs, also when the
# release goes back to the first contents.
cp "$tmp/map01.before" "$data/RQ_GAME.HLP"
DODIZO_GAME_DIR="$user" "$launcher"
[ "$(cat "$user/RQ_GAME.HLP")" = "edited by the user" ] || fail "a file the user changed was replaced later"

[ "$fails" -eq 0 ] || exit 1
echo "launcher: all checks passed"
