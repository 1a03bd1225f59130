/*
 * Asks the X server for the Caps Lock state and for a key's unshifted character through Xkb
 * functions found at run time. Without the Xkb header, the library or the needed functions, both
 * queries return false, and the caller has to manage without the answer.
 */
#include "shell/qt/qt_x11.h"

#include <dlfcn.h>

#if __has_include(<X11/XKBlib.h>)
#include <X11/XKBlib.h>
#define DZ_HAVE_XKB 1
#endif

namespace dz::qt {

#ifdef DZ_HAVE_XKB
namespace {
// libX11 is loaded by the X11 platform plugin; its functions are looked up
// at run time so that the shell does not link it.
void* X11Function(const char* name) {
  // Loaded at the first call and kept open; a failed load is remembered as well.
  static void* lib = dlopen("libX11.so.6", RTLD_LAZY);
  return lib ? dlsym(lib, name) : nullptr;
}
using GetStateFn = Status (*)(Display*, unsigned int, XkbStatePtr);
using KeycodeToKeysymFn = KeySym (*)(Display*, KeyCode, int, int);
}  // namespace
#endif

bool X11CapsLockState(void* display, bool* on) {
#ifdef DZ_HAVE_XKB
  if (!display) return false;
  static auto getState = reinterpret_cast<GetStateFn>(X11Function("XkbGetState"));
  if (!getState) return false;
  XkbStateRec state{};
  if (getState(static_cast<Display*>(display), XkbUseCoreKbd, &state) != Success) return false;
  *on = (state.locked_mods & LockMask) != 0;
  return true;
#else
  (void)display;
  (void)on;
  return false;
#endif
}

bool X11UnshiftedCharacter(void* display, unsigned keycode, char* out) {
#ifdef DZ_HAVE_XKB
  // X key codes run from 8 to 255.
  if (!display || keycode < 8 || keycode > 255) return false;
  static auto getState = reinterpret_cast<GetStateFn>(X11Function("XkbGetState"));
  static auto toKeysym = reinterpret_cast<KeycodeToKeysymFn>(X11Function("XkbKeycodeToKeysym"));
  if (!getState || !toKeysym) return false;
  XkbStateRec state{};
  if (getState(static_cast<Display*>(display), XkbUseCoreKbd, &state) != Success) return false;
  // Level 0 is the key without Shift; the group selects the active layout.
  KeySym sym = toKeysym(static_cast<Display*>(display), static_cast<KeyCode>(keycode), state.group, 0);
  *out = 0;
  // Keysyms in this range equal their ASCII codes, so 0x61 is 'a'. Others leave 0, except the yen
  // sign.
  if (sym >= 0x21 && sym <= 0x7E) *out = static_cast<char>(sym);
  else if (sym == 0xA5) *out = '\\';
  return true;
#else
  (void)display;
  (void)keycode;
  (void)out;
  return false;
#endif
}

}  // namespace dz::qt
