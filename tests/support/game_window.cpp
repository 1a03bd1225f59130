#include "support/game_window.h"

#include <cstring>

#include "records/game_settings.h"
#include "records/shared_block.h"
#include "shell/app.h"
#include "shell/pages.h"
#include "shell/shell_state.h"

namespace dz::test {

void OpenGameWindow(ScriptedHost& host) {
  Shell().active = true;
  Shell().viewExists = true;
  Pages().paletteOffset = 13;
  host.client = {0, 0, 640, 400};
  host.SetEventSink(&AppEventSink());
  std::memset(GameTableStorage().settings(), 0, sizeof(GameSettings));
}

}  // namespace dz::test
