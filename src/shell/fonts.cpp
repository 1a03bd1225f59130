/*
 * Keeps the registered font creator in ShellPart() and runs it on request; a missing one counts as
 * failure.
 */
#include "shell/fonts.h"

#include "shell/shell_parts.h"

namespace dz {

void SetFontCreator(FontCreator creator) { ShellPart().fontCreator = creator; }
FontCreator GetFontCreator() { return ShellPart().fontCreator; }

bool CreateGameFonts() {
  FontCreator c = GetFontCreator();
  return c != nullptr && c();
}

}  // namespace dz
