/*
 * Checks how TranslateQtKey turns a Qt key code, its modifiers, a CapsLock flag and an optional
 * layout character into a HostKeyEvent. A table of cases drives the first test, which compares the
 * key identity, the unshifted character and the shift flag. The other two tests cover the CapsLock
 * and Shift states and the layout character, which the table leaves out. They call the translation
 * directly, so no window, application object or real keyboard event is needed, and no state passes
 * from one test to the next.
 */
#include <gtest/gtest.h>

#include "shell/qt/qt_keys.h"

namespace dz::qt {
namespace {

struct KeyCase {
  // Printed when a check fails, since the loop runs on through the remaining rows.
  const char* name;
  int qtKey;
  // Input to the translation and also the source of the expected shift flag, so a row needs no
  // separate field for it.
  Qt::KeyboardModifiers mods;
  HostKey key;
  // The character of the key without Shift, or 0 where none is expected; Space and the keypad
  // digits and operators have both a key of their own and a character.
  char unshifted;
};

// One Qt code can stand for different keys, and the modifiers decide. Key_Plus with the keypad
// modifier is KeypadOperator with '+', but with Shift it is the character key '='. Likewise Key_7
// is Keypad7 on the keypad and a plain Character in the main block.
const KeyCase kCases[] = {
    {"Backspace", Qt::Key_Backspace, {}, HostKey::Backspace, 0},
    {"Tab", Qt::Key_Tab, {}, HostKey::Tab, 0},
    {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, HostKey::Tab, 0},
    {"Return", Qt::Key_Return, {}, HostKey::Return, 0},
    {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, HostKey::Return, 0},
    {"Esc", Qt::Key_Escape, {}, HostKey::Escape, 0},
    {"Space", Qt::Key_Space, {}, HostKey::Space, ' '},
    {"PageUp", Qt::Key_PageUp, {}, HostKey::PageUp, 0},
    {"PageDown", Qt::Key_PageDown, {}, HostKey::PageDown, 0},
    {"Insert", Qt::Key_Insert, {}, HostKey::Insert, 0},
    {"Delete", Qt::Key_Delete, {}, HostKey::Delete, 0},
    {"Up", Qt::Key_Up, {}, HostKey::Up, 0},
    {"Left", Qt::Key_Left, {}, HostKey::Left, 0},
    {"Right", Qt::Key_Right, {}, HostKey::Right, 0},
    {"Down", Qt::Key_Down, {}, HostKey::Down, 0},
    {"Home", Qt::Key_Home, {}, HostKey::Home, 0},
    {"End", Qt::Key_End, {}, HostKey::End, 0},
    {"Help", Qt::Key_Help, {}, HostKey::Help, 0},
    {"keypad 5 without NumLock", Qt::Key_Clear, Qt::KeypadModifier, HostKey::Clear, 0},
    {"keypad 7 without NumLock is Home", Qt::Key_Home, Qt::KeypadModifier, HostKey::Home, 0},
    {"keypad 0", Qt::Key_0, Qt::KeypadModifier, HostKey::Keypad0, '0'},
    {"keypad 7", Qt::Key_7, Qt::KeypadModifier, HostKey::Keypad7, '7'},
    {"keypad 9", Qt::Key_9, Qt::KeypadModifier, HostKey::Keypad9, '9'},
    {"keypad +", Qt::Key_Plus, Qt::KeypadModifier, HostKey::KeypadOperator, '+'},
    {"keypad /", Qt::Key_Slash, Qt::KeypadModifier, HostKey::KeypadOperator, '/'},
    {"keypad .", Qt::Key_Period, Qt::KeypadModifier, HostKey::KeypadOperator, '.'},
    {"main 7 is a character", Qt::Key_7, {}, HostKey::Character, '7'},
    {"F1", Qt::Key_F1, {}, HostKey::F1, 0},
    {"F10", Qt::Key_F10, {}, HostKey::F10, 0},
    {"F12", Qt::Key_F12, {}, HostKey::F12, 0},
    {"F13 has no code of its own", Qt::Key_F13, {}, HostKey::Character, 0},
    {"Shift", Qt::Key_Shift, Qt::ShiftModifier, HostKey::Shift, 0},
    {"Control", Qt::Key_Control, Qt::ControlModifier, HostKey::Control, 0},
    {"Alt", Qt::Key_Alt, Qt::AltModifier, HostKey::Alt, 0},
    {"CapsLock", Qt::Key_CapsLock, {}, HostKey::CapsLock, 0},
    {"letter a", Qt::Key_A, {}, HostKey::Character, 'a'},
    {"Shift+a keeps the unshifted letter", Qt::Key_A, Qt::ShiftModifier, HostKey::Character, 'a'},
    {"z", Qt::Key_Z, {}, HostKey::Character, 'z'},
    {"Shift+1 is the 1 key", Qt::Key_Exclam, Qt::ShiftModifier, HostKey::Character, '1'},
    {"Shift+2 is the 2 key", Qt::Key_At, Qt::ShiftModifier, HostKey::Character, '2'},
    {"Shift+0 is the 0 key", Qt::Key_ParenRight, Qt::ShiftModifier, HostKey::Character, '0'},
    {"Shift+; is the ; key", Qt::Key_Colon, Qt::ShiftModifier, HostKey::Character, ';'},
    {"Shift+/ is the / key", Qt::Key_Question, Qt::ShiftModifier, HostKey::Character, '/'},
    {"Shift+= is the = key", Qt::Key_Plus, Qt::ShiftModifier, HostKey::Character, '='},
    {"minus", Qt::Key_Minus, {}, HostKey::Character, '-'},
    {"comma", Qt::Key_Comma, {}, HostKey::Character, ','},
    {"bracket", Qt::Key_BracketLeft, {}, HostKey::Character, '['},
    {"a key with no character", Qt::Key_Menu, {}, HostKey::Character, 0},
};

TEST(QtKeyTranslation, MapsEveryKeyKind) {
  for (const KeyCase& c : kCases) {
    // No layout character is passed, so a shifted symbol has to be traced back by the US layout:
    // Key_Exclam gives '1'.
    HostKeyEvent e = TranslateQtKey(c.qtKey, c.mods, false);
    EXPECT_EQ(e.key, c.key) << c.name;
    EXPECT_EQ(e.unshifted, c.unshifted) << c.name;
    // For Shift+Tab this flag is all that tells it from Tab, as both rows expect HostKey::Tab and
    // no character.
    EXPECT_EQ(e.shift, c.mods.testFlag(Qt::ShiftModifier)) << c.name;
  }
}

TEST(QtKeyTranslation, CarriesCapsLockAndShiftStates) {
  struct {
    bool shift, caps;
  } states[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  // The character stays 'a' in all four states; Shift and CapsLock travel only as flags, so
  // whoever reads the event must work out the letter's case from them.
  for (auto s : states) {
    HostKeyEvent e = TranslateQtKey(Qt::Key_A, s.shift ? Qt::ShiftModifier : Qt::NoModifier, s.caps);
    EXPECT_EQ(e.key, HostKey::Character);
    EXPECT_EQ(e.unshifted, 'a');
    EXPECT_EQ(e.shift, s.shift);
    EXPECT_EQ(e.capsLock, s.caps);
  }
}

TEST(QtKeyTranslation, LayoutCharacterWinsForCharacterKeysOnly) {
  // A Japanese layout: Shift+2 gives '"', but the key's own character is 2;
  // the ':' key is unshifted there.
  EXPECT_EQ(TranslateQtKey(Qt::Key_QuoteDbl, Qt::ShiftModifier, false, '2').unshifted, '2');
  // The Shift+; row in the table expects ';' for this same Qt key; here the layout's ':' is kept.
  EXPECT_EQ(TranslateQtKey(Qt::Key_Colon, Qt::NoModifier, false, ':').unshifted, ':');
  // A capital from the layout must still come out as 'a', matching the table's rows for this key.
  EXPECT_EQ(TranslateQtKey(Qt::Key_A, Qt::NoModifier, false, 'A').unshifted, 'a');
  // Fixed keys keep their identity whatever the layout says.
  HostKeyEvent esc = TranslateQtKey(Qt::Key_Escape, Qt::NoModifier, false, 'x');
  EXPECT_EQ(esc.key, HostKey::Escape);
  // The keypad modifier makes this Keypad5 rather than a character key, so the layout's 'x' cannot
  // change which key it is.
  HostKeyEvent kp = TranslateQtKey(Qt::Key_5, Qt::KeypadModifier, false, 'x');
  EXPECT_EQ(kp.key, HostKey::Keypad5);
  // Unknown (0) falls back to the US table.
  EXPECT_EQ(TranslateQtKey(Qt::Key_QuoteDbl, Qt::ShiftModifier, false, 0).unshifted, '\'');
}

}  // namespace
}  // namespace dz::qt
