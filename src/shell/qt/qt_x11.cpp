#include "shell/qt/qt_x11.h"

#include <dlfcn.h>

#if __has_include(<X11/XKBlib.h>)
#include <X11/XKBlib.h>
#define DZ_HAVE_XKB 1
#endif

namespace dz::qt {

bool X11CapsLockState(void* display, bool* on) {
#ifdef DZ_HAVE_XKB
  if (!display) return false;
  // libX11 is loaded by the X11 platform plugin; looked up at run time so
  // that the shell does not link it.
  using GetStateFn = Status (*)(Display*, unsigned int, XkbStatePtr);
  static GetStateFn getState = [] {
    void* lib = dlopen("libX11.so.6", RTLD_LAZY);
    return lib ? reinterpret_cast<GetStateFn>(dlsym(lib, "XkbGetState")) : nullptr;
  }();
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

}  // namespace dz::qt
