// Left clicks at the middle of the largest window through the XTEST
// extension, one every given milliseconds (bench/idle_cpu.sh uses it to
// click through the opening to the title menu before measuring).
//   bench_xclick [clicks] [interval ms]
//   bench_xclick hold <key name> <ms>     (holds a key down, e.g. "d")
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using FakeButton = int (*)(Display*, unsigned int, int, unsigned long);
using FakeKey = int (*)(Display*, unsigned int, int, unsigned long);
using FakeMotion = int (*)(Display*, int, int, int, unsigned long);

Window LargestWindow(Display* d, XWindowAttributes& best) {
  Window root = DefaultRootWindow(d), parent, *kids = nullptr;
  unsigned n = 0;
  Window found = 0;
  long bestArea = 0;
  if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return 0;
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
    const long area = static_cast<long>(a.width) * a.height;
    if (area > bestArea) {
      bestArea = area;
      found = kids[i];
      best = a;
    }
  }
  if (kids) XFree(kids);
  return found;
}

}  // namespace

int HoldKey(Display* d, void* xtst, const char* name, int ms) {
  auto key = reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent"));
  const KeySym sym = XStringToKeysym(name);
  if (!key || sym == NoSymbol) return std::fprintf(stderr, "no such key %s\n", name), 1;
  XWindowAttributes a{};
  if (Window w = LargestWindow(d, a)) XSetInputFocus(d, w, RevertToParent, CurrentTime);
  const unsigned code = XKeysymToKeycode(d, sym);
  key(d, code, True, CurrentTime);
  XFlush(d);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  key(d, code, False, CurrentTime);
  XFlush(d);
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == "hold") {
    Display* d = XOpenDisplay(nullptr);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!d || !xtst) return std::fprintf(stderr, "no display or XTEST\n"), 1;
    const int r = HoldKey(d, xtst, argv[2], std::atoi(argv[3]));
    XCloseDisplay(d);
    return r;
  }
  const int clicks = argc > 1 ? std::atoi(argv[1]) : 3;
  const int interval = argc > 2 ? std::atoi(argv[2]) : 700;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return std::fprintf(stderr, "no display\n"), 1;
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  auto button = xtst ? reinterpret_cast<FakeButton>(dlsym(xtst, "XTestFakeButtonEvent")) : nullptr;
  auto motion = xtst ? reinterpret_cast<FakeMotion>(dlsym(xtst, "XTestFakeMotionEvent")) : nullptr;
  if (!button || !motion) return std::fprintf(stderr, "no XTEST\n"), 1;
  for (int i = 0; i < clicks; ++i) {
    XWindowAttributes a{};
    if (!LargestWindow(d, a)) return std::fprintf(stderr, "no window\n"), 1;
    motion(d, -1, a.x + a.width / 2, a.y + a.height / 2, CurrentTime);
    button(d, 1, True, CurrentTime);
    button(d, 1, False, CurrentTime);
    XFlush(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(interval));
  }
  XCloseDisplay(d);
  return 0;
}
