#include "shell/fonts.h"

namespace dz {

namespace {
FontCreator g_creator = nullptr;
}

void SetFontCreator(FontCreator creator) { g_creator = creator; }
FontCreator GetFontCreator() { return g_creator; }

bool CreateGameFonts() { return g_creator != nullptr && g_creator(); }

}  // namespace dz
