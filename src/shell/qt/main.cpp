// The program: the Qt application, its host, the game object that owns the
// game's state and the application that runs the whole game from its
// start-up.
// The game's headers come first: the toolkit's headers define macros
// (slots, signals) that would clash with its names.
#include "game/game.h"

#include <QApplication>

#include "platform/quit_signal.h"
#include "shell/app.h"
#include "shell/host.h"
#include "shell/qt/qt_art.h"
#include "shell/qt/qt_host.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  QApplication::setApplicationName("dodizo");
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(dz::qt::ProgramIcon());

  dz::Game game;
  dz::qt::QtHost host;
  dz::SetCurrentHost(&host);
  // SIGTERM, SIGINT and SIGHUP end the game through its normal quit
  // (settings written); the host's event processing takes the flag, and a
  // modal box open at the time is closed.
  dz::InstallQuitSignalHandlers();

  int code = 0;
  {
    dz::CZlkwApp app(host);
    host.onSavePlacement = [&app](const dz::HostRect& r) { app.SetSavedPlacement(r); };
    app.InitInstance();
    code = app.ExitInstance();
    host.onSavePlacement = nullptr;
  }
  dz::SetCurrentHost(nullptr);
  return code;
}
