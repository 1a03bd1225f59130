/*
 * Maps a Qt key code to one HostKeyEvent by trying groups in a fixed order: keypad digits, keypad
 * operators, named keys, function keys, then character keys. The first group that matches returns,
 * so a keypad key that is neither digit nor operator goes on to the named keys. A character key
 * takes the layout's character when that is printable ASCII, and otherwise the US table, which
 * undoes the effect of Shift on the key code.
 */
#include "shell/qt/qt_keys.h"

namespace dz::qt {

// Letters and digits go by their offset in Qt's consecutive codes, so Key_C gives 'a' + 2 = 'c'.
char UnshiftedUsCharacter(int k) {
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<char>('a' + (k - Qt::Key_A));
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return static_cast<char>('0' + (k - Qt::Key_0));
  // Shifted symbols of the US layout back to the key's unshifted character.
  switch (k) {
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    case Qt::Key_Underscore: return '-';
    case Qt::Key_Plus: return '=';
    case Qt::Key_BraceLeft: return '[';
    case Qt::Key_BraceRight: return ']';
    case Qt::Key_Bar: return '\\';
    case Qt::Key_Colon: return ';';
    case Qt::Key_QuoteDbl: return '\'';
    case Qt::Key_Less: return ',';
    case Qt::Key_Greater: return '.';
    case Qt::Key_Question: return '/';
    case Qt::Key_AsciiTilde: return '`';
    // Key_yen lies above 0x7E, so without this case it would end as 0.
    case Qt::Key_yen: return '\\';  // the yen key of a Japanese keyboard
    default: break;
  }
  // Unshifted printable ASCII stays as it is.
  if (k >= 0x21 && k <= 0x7E && !(k >= Qt::Key_A && k <= Qt::Key_Z)) return static_cast<char>(k);
  // Space (0x20), named keys and codes beyond ASCII end here.
  return 0;
}

HostKeyEvent TranslateQtKey(int k, Qt::KeyboardModifiers mods, bool capsLock, char layoutChar) {
  HostKeyEvent e;
  e.shift = mods.testFlag(Qt::ShiftModifier);
  e.capsLock = capsLock;
  bool keypad = mods.testFlag(Qt::KeypadModifier);
  // Relies on HostKey's keypad digits being consecutive from Keypad0: Key_7 gives Keypad0 + 7 and
  // '7'.
  if (keypad && k >= Qt::Key_0 && k <= Qt::Key_9) {
    e.key = static_cast<HostKey>(static_cast<int>(HostKey::Keypad0) + (k - Qt::Key_0));
    e.unshifted = static_cast<char>('0' + (k - Qt::Key_0));
    return e;
  }
  if (keypad) {
    switch (k) {
      case Qt::Key_Plus: e.unshifted = '+'; break;
      case Qt::Key_Minus: e.unshifted = '-'; break;
      case Qt::Key_Asterisk: e.unshifted = '*'; break;
      case Qt::Key_Slash: e.unshifted = '/'; break;
      case Qt::Key_Period:
      // Some layouts put a comma on the keypad's decimal key; both count as the point.
      case Qt::Key_Comma: e.unshifted = '.'; break;
      default: break;
    }
    // A set character means an operator matched. Keypad Enter, and the arrows with Num Lock off,
    // leave it 0 and are handled as named keys.
    if (e.unshifted) {
      e.key = HostKey::KeypadOperator;
      return e;
    }
  }
  switch (k) {
    case Qt::Key_Backspace: e.key = HostKey::Backspace; return e;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab; e.shift keeps the difference.
    case Qt::Key_Backtab: e.key = HostKey::Tab; return e;
    // Both Enter keys are Return to the game, as on the keyboard's own
    // platform convention.
    case Qt::Key_Return:
    case Qt::Key_Enter: e.key = HostKey::Return; return e;
    case Qt::Key_Escape: e.key = HostKey::Escape; return e;
    case Qt::Key_Space: e.key = HostKey::Space; e.unshifted = ' '; return e;
    case Qt::Key_PageUp: e.key = HostKey::PageUp; return e;
    case Qt::Key_PageDown: e.key = HostKey::PageDown; return e;
    case Qt::Key_Insert: e.key = HostKey::Insert; return e;
    case Qt::Key_Delete: e.key = HostKey::Delete; return e;
    case Qt::Key_Up: e.key = HostKey::Up; return e;
    case Qt::Key_Left: e.key = HostKey::Left; return e;
    case Qt::Key_Right: e.key = HostKey::Right; return e;
    case Qt::Key_Down: e.key = HostKey::Down; return e;
    case Qt::Key_Home: e.key = HostKey::Home; return e;
    case Qt::Key_End: e.key = HostKey::End; return e;
    case Qt::Key_Help: e.key = HostKey::Help; return e;
    case Qt::Key_Clear: e.key = HostKey::Clear; return e;
    case Qt::Key_Shift: e.key = HostKey::Shift; return e;
    case Qt::Key_Control: e.key = HostKey::Control; return e;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: e.key = HostKey::Alt; return e;
    case Qt::Key_CapsLock: e.key = HostKey::CapsLock; return e;
    default: break;
  }
  // Needs F1 to F12 consecutive in HostKey. Higher function keys fall through to Character.
  if (k >= Qt::Key_F1 && k <= Qt::Key_F12) {
    e.key = static_cast<HostKey>(static_cast<int>(HostKey::F1) + (k - Qt::Key_F1));
    return e;
  }
  e.key = HostKey::Character;
  // The default layoutChar of 0 fails this test and leads to the US table; 'Q' passes and becomes
  // 'q'.
  if (layoutChar > 0x20 && layoutChar < 0x7F) {
    e.unshifted = layoutChar >= 'A' && layoutChar <= 'Z' ? static_cast<char>(layoutChar - 'A' + 'a') : layoutChar;
    return e;
  }
  e.unshifted = UnshiftedUsCharacter(k);
  return e;
}

}  // namespace dz::qt
