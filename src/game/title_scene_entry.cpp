// The title stage's text entry, kept apart: the dialog header and the
// screen text header both define the Shift-JIS lead byte test.
#include "game/title_scene.h"
#include "shell/dialogs.h"

namespace dz {

bool EnterTitleTextLine(std::string& sjis, int maxBytes, const std::string& promptUtf8) {
  return RunTextLineEntry(sjis, maxBytes, promptUtf8);
}

}  // namespace dz
