// Key press to changed pixels on the screen: sends the map-size keys
// (Ctrl+2, Ctrl+1 in turn) to the game's window through the XTEST extension,
// with D held so that the world stands still, and times each until a patch
// of the map area shows other pixels (bench/key_latency.sh runs it on the
// play scene). Fails when a press changed nothing within 500 ms.
//   bench_key_latency [trials]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using FakeKey = int (*)(Display*, unsigned int, int, unsigned long);

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The largest mapped top-level window: the game's main frame.
Window FindFrame(Display* d) {
  Window root = DefaultRootWindow(d), parent, *kids = nullptr;
  unsigned n = 0;
  Window best = 0;
  long bestArea = 0;
  if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return 0;
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
    long area = static_cast<long>(a.width) * a.height;
    if (area > bestArea) {
      bestArea = area;
      best = kids[i];
    }
  }
  if (kids) XFree(kids);
  return best;
}

std::vector<char> Grab(Display* d, Window w, int x, int y, int size) {
  XImage* img = XGetImage(d, w, x, y, size, size, AllPlanes, ZPixmap);
  if (!img) return {};
  std::vector<char> out(img->data, img->data + static_cast<size_t>(img->bytes_per_line) * size);
  XDestroyImage(img);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::atoi(argv[1]) : 40;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return std::fprintf(stderr, "no display\n"), 1;
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  auto fake = xtst ? reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent")) : nullptr;
  if (!fake) return std::fprintf(stderr, "no XTEST\n"), 1;
  Window w = FindFrame(d);
  if (!w) return std::fprintf(stderr, "no window\n"), 1;
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A patch in the middle of the map area (left three quarters of the page).
  const int size = 48, px = a.width * 3 / 10, py = a.height * 55 / 100;
  const unsigned keys[2] = {XKeysymToKeycode(d, XK_2), XKeysymToKeycode(d, XK_1)};
  const unsigned control = XKeysymToKeycode(d, XK_Control_L);
  const unsigned hold = XKeysymToKeycode(d, XK_d);
  // D held: the world stands still, so only the key changes the map.
  fake(d, hold, True, CurrentTime);
  XFlush(d);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<double> ms;
  int missed = 0;
  for (int i = 0; i < trials; ++i) {
    const std::vector<char> before = Grab(d, w, px, py, size);
    const unsigned key = keys[i % 2];
    fake(d, control, True, CurrentTime);
    fake(d, key, True, CurrentTime);
    XFlush(d);
    const double t0 = NowMs();
    bool changed = false;
    while (NowMs() - t0 < 500) {
      if (Grab(d, w, px, py, size) != before) {
        changed = true;
        break;
      }
    }
    const double t1 = NowMs();
    fake(d, key, False, CurrentTime);
    fake(d, control, False, CurrentTime);
    XFlush(d);
    if (changed) ms.push_back(t1 - t0);
    else ++missed;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  fake(d, hold, False, CurrentTime);
  XFlush(d);
  if (ms.empty()) return std::fprintf(stderr, "no key changed the pixels (%d trials)\n", trials), 1;
  std::sort(ms.begin(), ms.end());
  std::printf("key to changed pixels over %zu presses (%d without change): median %.2f ms, min %.2f, p90 %.2f, max %.2f\n",
              ms.size(), missed, ms[ms.size() / 2], ms.front(), ms[ms.size() * 9 / 10], ms.back());
  XCloseDisplay(d);
  if (missed > 0) return std::fprintf(stderr, "%d of %d presses changed nothing\n", missed, trials), 1;
  return 0;
}
