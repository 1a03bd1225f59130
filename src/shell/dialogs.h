// The game's small dialogs as plain functions: the game speed dialog, the
// one-line text entry and the About box. The host shows them (the Qt shell
// for play, the scripted host in tests), so game code links without any
// toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/host.h"

namespace dz {


// The speed dialog: the speed chosen, or -1 when cancelled or when no
// dialog is registered. The dialog shows current clamped to 1..10.
int RunGameSpeedDialog(int current);
// The text entry on a Shift-JIS buffer of at most maxBytes bytes. True and
// the new text on OK; false and sjisBuffer unchanged on Esc or when no
// dialog is registered. The result never exceeds maxBytes and never ends
// in half of a two-byte character.
bool RunTextLineEntry(std::string& sjisBuffer, int maxBytes);
// The same with a label above the box (UTF-8) saying what it is for.
bool RunTextLineEntry(std::string& sjisBuffer, int maxBytes, const std::string& promptUtf8);
void RunAboutBox();

// The game's text entry on a zero-terminated buffer that holds maxLength
// bytes plus the terminating zero: one pump pass, then the dialog with the
// buffer's text; Esc keeps the buffer's content. Returns 0.
int RunTextEntryDialog(char* buffer, int maxLength);
int EnterTextLine(char* buffer, int maxLength);

// ---- Shift-JIS (code page 932) helpers ----
// Whether b starts a two-byte character.
inline bool IsSjisLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// The length of the longest prefix of s within maxBytes bytes that does not
// cut a two-byte character (a lone lead byte at the end counts as cut).
size_t SjisFitLength(const std::string& s, size_t maxBytes);
// UTF-8 to Shift-JIS; false when the text holds a character that code page
// 932 cannot show (out is then unspecified).
bool Utf8ToSjis(const std::string& utf8, std::string* out);
// Shift-JIS to UTF-8; undecodable bytes become U+FFFD.
std::string SjisToUtf8(const std::string& sjis);

// Placement of the text entry: the dialog (its size given by dialog) is
// centred horizontally on the main window with its bottom on the main
// window's bottom, then moved back inside the work area where it sticks out
// (left, right, top, bottom, in this order).
HostRect PlaceTextEntryDialog(const HostRect& dialog, const HostRect& mainWindow,
                              const HostRect& workArea);

// The About box's two lines (UTF-8) and caption.
extern const char* const kAboutCaption;
extern const char* const kAboutLine1;
extern const char* const kAboutLine2;

}  // namespace dz
