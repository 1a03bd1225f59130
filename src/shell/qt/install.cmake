# Installed copy: the program under lib/dodizo, the shipped data files of
# the build's game folder under share/dodizo, and the launcher bin/dodizo,
# which lays out a per-user game folder and runs the program there.
include(GNUInstallDirs)

if(TARGET dodizo)
  install(TARGETS dodizo RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/dodizo)
endif()

# Everything the build wrote into the game folder except the program and
# what a run of the game leaves there (settings, quick save, saved games,
# corps files, temporaries).
install(DIRECTORY ${DZ_GAME_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/dodizo
  PATTERN "dodizo" EXCLUDE
  PATTERN "DODIZO.INI" EXCLUDE
  PATTERN "dodizo.ini" EXCLUDE
  PATTERN "TMPGAME.RQA" EXCLUDE
  PATTERN "MAP4[0-9].RQA" EXCLUDE
  PATTERN "USR_UNIT.RQA" EXCLUDE
  PATTERN "USR_UNT[1-4].RQA" EXCLUDE
  PATTERN "*.tmp" EXCLUDE
  PATTERN "*.lock" EXCLUDE)

# The launcher: the paths of this install put into launcher.sh.in.
set(DATADIR ${CMAKE_INSTALL_DATADIR})
set(LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(DZ_LAUNCHER ${CMAKE_BINARY_DIR}/launcher/dodizo)
configure_file(${CMAKE_CURRENT_LIST_DIR}/launcher.sh.in ${DZ_LAUNCHER} @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${DZ_LAUNCHER} DESTINATION ${CMAKE_INSTALL_BINDIR})

# The desktop entry and the program icon (PNG files made from the game
# folder's DODIZO.BMP by tools/icon_png) for the desktop's menus.
set(DZ_DESKTOP_FILE ${CMAKE_BINARY_DIR}/launcher/dodizo.desktop)
file(WRITE ${DZ_DESKTOP_FILE} [=[[Desktop Entry]
Type=Application
Name=DODIZO
Name[ja]=ドディゾ
Comment=Real-time war game on a hex map
Comment[ja]=ヘックスマップのリアルタイム戦争ゲーム
GenericName=War game
GenericName[ja]=戦争ゲーム
Exec=dodizo
Icon=dodizo
Terminal=false
Categories=Game;StrategyGame;
]=])
install(FILES ${DZ_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 32 64 128)
  install(FILES ${CMAKE_BINARY_DIR}/icons/${size}x${size}/dodizo.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The launcher test installs this build into a temporary prefix and runs
# the launcher there with a stand-in program.
function(dz_launcher_test)
  add_test(NAME LauncherLaysOutAndUpdatesTheUserFolder
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/launcher/launcher_test.sh ${CMAKE_BINARY_DIR})
  # What the install takes from the build tree is made by the play target,
  # the one scripts/play builds.
  add_test(NAME InstallNeedsOnlyWhatThePlayBuildMakes
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/launcher/install_sources_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_MAKE_PROGRAM})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL dz_launcher_test)
