# Installed copy: the program under lib/dodizo, the shipped data files of
# the build's game folder under share/dodizo, and the launcher bin/dodizo,
# which lays out a per-user game folder and runs the program there.
include(GNUInstallDirs)

if(TARGET dodizo)
  install(TARGETS dodizo RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/dodizo)
endif()

# Everything the build wrote into the game folder except the program and
# what a run of the game leaves there (settings, quick save, temporaries).
install(DIRECTORY ${DZ_GAME_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/dodizo
  PATTERN "dodizo" EXCLUDE
  PATTERN "DODIZO.INI" EXCLUDE
  PATTERN "dodizo.ini" EXCLUDE
  PATTERN "TMPGAME.RQA" EXCLUDE
  PATTERN "*.tmp" EXCLUDE
  PATTERN "*.lock" EXCLUDE)

set(DZ_LAUNCHER ${CMAKE_BINARY_DIR}/launcher/dodizo)
file(WRITE ${DZ_LAUNCHER} [=[#!/bin/sh
# Runs the game in a per-user game folder: the shipped files are copied in
# when they are missing there; files already there (settings, saves,
# corps files) are never overwritten.
set -e
here=$(dirname "$(readlink -f "$0")")
prefix=$(dirname "$here")
data="$prefix/@DATADIR@/dodizo"
program="$prefix/@LIBDIR@/dodizo/dodizo"
game="${DODIZO_GAME_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/dodizo}"
mkdir -p "$game"
if [ -d "$data" ]; then
  for f in "$data"/* "$data"/.[!.]*; do
    [ -e "$f" ] || continue
    name=$(basename "$f")
    if [ ! -e "$game/$name" ]; then
      cp -Rp "$f" "$game/$name"
      chmod u+w "$game/$name" 2>/dev/null || true
    fi
  done
fi
DODIZO_GAME_DIR="$game"
export DODIZO_GAME_DIR
exec "$program" "$@"
]=])
file(READ ${DZ_LAUNCHER} dz_launcher_text)
string(REPLACE "@DATADIR@" "${CMAKE_INSTALL_DATADIR}" dz_launcher_text "${dz_launcher_text}")
string(REPLACE "@LIBDIR@" "${CMAKE_INSTALL_LIBDIR}" dz_launcher_text "${dz_launcher_text}")
file(WRITE ${DZ_LAUNCHER} "${dz_launcher_text}")
install(PROGRAMS ${DZ_LAUNCHER} DESTINATION ${CMAKE_INSTALL_BINDIR})
