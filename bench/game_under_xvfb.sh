# Sourced by the whole-process measurements: starts a private Xvfb and a
# program in a copy of the game folder with a lock folder of its own (so
# other copies of the game do not interfere), and stops both on exit.
#   start_under_xvfb <build dir> <program> <settle seconds>
# Sets d (the display number), xpid and gpid.
game=$(mktemp -d)
run=$(mktemp -d)
chmod 700 "$run"
xpid=""; gpid=""
cleanup() {
  [ -n "$gpid" ] && kill -TERM "$gpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill -TERM "$xpid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$game" "$run"
}
trap cleanup EXIT

start_under_xvfb() {
  local build=$1 prog=$2 settle=$3
  cp -r "$build/game/." "$game/"
  rm -f "$game/DODIZO.INI"
  # DZ_GAME_INI: the settings file to start with (e.g. "[Environ]
  # GameSpeed=5" for the play scene at speed 5).
  if [ -n "${DZ_GAME_INI:-}" ]; then printf '%s\n' "$DZ_GAME_INI" >"$game/DODIZO.INI"; fi
  # Xvfb picks a free display itself and writes its number (checking lock
  # files first would race with other servers starting on a shared machine).
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -ardelay 100000 3>"$run/display" >/dev/null 2>&1 &
  xpid=$!
  d=""
  for _ in $(seq 100); do
    d=$(head -n1 "$run/display" 2>/dev/null || true)
    [ -n "$d" ] && [ -e "/tmp/.X11-unix/X$d" ] && break
    sleep 0.1
  done
  [ -n "$d" ] || { echo "no virtual X server started" >&2; exit 1; }
  # started_ms: when the program was started (wall clock, ms).
  started_ms=$(date +%s%3N)
  # The X11 platform always (a build environment may have chosen offscreen).
  env QT_QPA_PLATFORM=xcb DISPLAY=":$d" XDG_RUNTIME_DIR="$run" DODIZO_GAME_DIR="$game" SDL_AUDIODRIVER=dummy ${DZ_IDLE_ENV:-} \
    "$prog" >/dev/null 2>&1 &
  gpid=$!
  sleep "$settle"
}
