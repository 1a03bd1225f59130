// The program: the Qt application, its host and the game application that
// runs the whole game from its start-up.
#include <QApplication>

#include "platform/quit_signal.h"
#include "resources/cursors.h"
#include "screen/font.h"
#include "shell/app.h"
#include "shell/command_routing.h"
#include "shell/dialogs.h"
#include "shell/fonts.h"
#include "shell/qt/qt_art.h"
#include "shell/qt/qt_dialogs.h"
#include "shell/qt/qt_host.h"
#include "shell/shell_state.h"

namespace {
dz::qt::QtHost* g_qtHost = nullptr;
QWidget* DialogParent() {
  if (g_qtHost && g_qtHost->frame() && g_qtHost->frame()->isVisible()) return g_qtHost->frame();
  return nullptr;
}
}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  QApplication::setApplicationName("dodizo");
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(dz::qt::ProgramIcon());

  dz::qt::QtHost host;
  g_qtHost = &host;
  dz::SetCurrentHost(&host);
  dz::SetFontCreator(&dz::CreateFreeTypeGameFonts);
  dz::qt::InstallDialogHooks(&DialogParent);
  dz::qt::SetCursorImageSource(&dz::CursorImageOfKind);
  // SIGTERM, SIGINT and SIGHUP end the game through its normal quit
  // (settings written); the host's event processing takes the flag.
  dz::InstallQuitSignalHandlers();

  int code = 0;
  {
    dz::CZlkwApp app(host);
    host.onSavePlacement = [&app](const dz::HostRect& r) { app.SetSavedPlacement(r); };
    // The command states of menus, toolbar and palette are the host's own
    // deadline (QtHost::ProcessEvents), not idle work of the pump.
    app.InitInstance();
    code = app.ExitInstance();
    host.onSavePlacement = nullptr;
  }
  dz::Dialogs().Reset();
  g_qtHost = nullptr;
  return code;
}
