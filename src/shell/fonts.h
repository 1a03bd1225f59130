// The two game fonts (normal and bold, 16 pixels high). The glyph
// rasteriser belongs to the text output code, which registers the function
// that creates them; start-up fails when none has been registered.
#pragma once

namespace dz {

using FontCreator = bool (*)();

// Registers the creator (nullptr removes it).
void SetFontCreator(FontCreator creator);
FontCreator GetFontCreator();

// Runs the registered creator; false when it fails or none is registered.
bool CreateGameFonts();

}  // namespace dz
