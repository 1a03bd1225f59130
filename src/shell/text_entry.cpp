// The game's text entry on a zero-terminated Shift-JIS buffer.
#include <cstring>
#include <string>

#include "shell/dialogs.h"
#include "shell/pump.h"

namespace dz {

int RunTextEntryDialog(char* buffer, int maxLength) {
  if (!buffer || maxLength < 0) return 0;
  PumpMessages(1);
  std::string text(buffer, strnlen(buffer, static_cast<size_t>(maxLength)));
  if (RunTextLineEntry(text, maxLength)) {
    memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
  }
  return 0;
}

int EnterTextLine(char* buffer, int maxLength) { return RunTextEntryDialog(buffer, maxLength); }

}  // namespace dz
