// A small input driver for the game window through the XTEST extension.
//   bench_xclick [clicks] [interval ms]   left clicks at the middle of the
//                                         largest window, one every interval
//                                         (bench/idle_cpu.sh clicks through
//                                         the opening with it)
//   bench_xclick hold <key name> <ms>     holds a key down, e.g. "d"
// Script commands (positions in game page coordinates, 640 x 400, mapped to
// the game view: the window's full width and the bottom part of the window
// below the menu bar and toolbar, of the page's aspect):
//   bench_xclick click <x> <y>            left click
//   bench_xclick rclick <x> <y>           right click
//   bench_xclick dclick <x> <y>           left double click
//   bench_xclick move <x> <y>             pointer move only
//   bench_xclick drag <x> <y> <x2> <y2>   press, move while held, release
//   bench_xclick key <name>[+<name>..]    a key press, e.g. Return, Escape,
//                                         space, Tab, F1, KP_5, alt+i,
//                                         shift+Tab (X keysym names; ctrl,
//                                         alt and shift as modifiers)
//   bench_xclick type <text>              types ASCII text
//   bench_xclick menu <letter> <item y>   opens a top menu by its mnemonic
//                                         (Alt+letter) and clicks the item
//                                         at <item y> pixels below the top
//                                         of the menu's pop-up window
//   bench_xclick popup <item y>           clicks the item at <item y> in the
//                                         newest pop-up (an open submenu)
//   bench_xclick menukeys <letter> <n>    opens the same menu and picks the
//                                         n-th enabled item (Down n-1 times
//                                         then Return)
//   bench_xclick geometry                 prints the game window and view
//                                         rectangles: "x y w h vx vy vw vh"
//   bench_xclick dialog <dx> <dy>         left click inside the newest
//                                         dialog window, at an offset from
//                                         its left/top edge (negative: from
//                                         its right/bottom edge)
//   bench_xclick dialoggeometry           prints that dialog: "x y w h"
//   bench_xclick close                    asks the game window to close, as
//                                         a window manager's close button
//                                         does (WM_DELETE_WINDOW)
// Several commands may follow each other on one line, separated by ";",
// e.g. bench_xclick click 100 200 \; key Return
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using FakeButton = int (*)(Display*, unsigned int, int, unsigned long);
using FakeKey = int (*)(Display*, unsigned int, int, unsigned long);
using FakeMotion = int (*)(Display*, int, int, int, unsigned long);

struct Driver {
  Display* d = nullptr;
  FakeButton button = nullptr;
  FakeKey key = nullptr;
  FakeMotion motion = nullptr;
};

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Viewable children of the root window, bottom of the stack first.
std::vector<Window> TopWindows(Display* d) {
  Window root = DefaultRootWindow(d), parent, *kids = nullptr;
  unsigned n = 0;
  std::vector<Window> out;
  if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return out;
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable) out.push_back(kids[i]);
  }
  if (kids) XFree(kids);
  return out;
}

Window LargestWindow(Display* d, XWindowAttributes& best) {
  Window found = 0;
  long bestArea = 0;
  for (Window w : TopWindows(d)) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) continue;
    const long area = static_cast<long>(a.width) * a.height;
    if (area > bestArea) {
      bestArea = area;
      found = w;
      best = a;
    }
  }
  return found;
}

struct View {
  int x = 0, y = 0, w = 640, h = 400;
};

// The game view: the window's full width, the page's aspect, at the bottom
// of the window (the menu bar and toolbar take the top).
bool FindView(Display* d, XWindowAttributes& a, View& v) {
  if (!LargestWindow(d, a)) return false;
  v.w = a.width;
  v.h = a.width * 400 / 640;
  if (v.h > a.height) v.h = a.height;
  v.x = a.x;
  v.y = a.y + a.height - v.h;
  return true;
}

bool ToScreen(Display* d, int gx, int gy, int& sx, int& sy) {
  XWindowAttributes a{};
  View v;
  if (!FindView(d, a, v)) return false;
  // The middle of the screen pixels that show page pixel (gx, gy).
  sx = v.x + (gx * v.w + v.w / 2) / 640;
  sy = v.y + (gy * v.h + v.h / 2) / 400;
  return true;
}

// Keys go to an open dialog (a text line entry) if there is one, else to
// the game window. Without a window manager nobody moves the focus.
void Focus(Display* d) {
  XWindowAttributes main{};
  const Window game = LargestWindow(d, main);
  Window target = game;
  for (Window w : TopWindows(d)) {
    XWindowAttributes a{};
    if (w == game || !XGetWindowAttributes(d, w, &a) || a.override_redirect || a.width <= 8 || a.height <= 8)
      continue;
    // The floating palette and the wait boxes refuse the focus.
    bool takesFocus = true;
    if (XWMHints* h = XGetWMHints(d, w)) {
      if ((h->flags & InputHint) && !h->input) takesFocus = false;
      XFree(h);
    }
    if (takesFocus) target = w;
  }
  if (target) XSetInputFocus(d, target, RevertToParent, CurrentTime);
}

int ClickAt(const Driver& x, int sx, int sy, unsigned buttonNo, int times) {
  x.motion(x.d, -1, sx, sy, CurrentTime);
  XFlush(x.d);
  Pause(30);
  for (int i = 0; i < times; ++i) {
    x.button(x.d, buttonNo, True, CurrentTime);
    XFlush(x.d);
    Pause(40);
    x.button(x.d, buttonNo, False, CurrentTime);
    XFlush(x.d);
    Pause(times > 1 ? 60 : 30);
  }
  return 0;
}

int GameClick(const Driver& x, const char* gx, const char* gy, unsigned buttonNo, int times) {
  int sx = 0, sy = 0;
  if (!ToScreen(x.d, std::atoi(gx), std::atoi(gy), sx, sy)) return std::fprintf(stderr, "no window\n"), 1;
  if (times == 0) {
    x.motion(x.d, -1, sx, sy, CurrentTime);
    XFlush(x.d);
    return 0;
  }
  return ClickAt(x, sx, sy, buttonNo, times);
}

// Press at one position, move to another while held, release there (the
// game reads a held button as a click on every poll).
int Drag(const Driver& x, const char* gx, const char* gy, const char* tx, const char* ty) {
  int sx = 0, sy = 0, ex = 0, ey = 0;
  if (!ToScreen(x.d, std::atoi(gx), std::atoi(gy), sx, sy) || !ToScreen(x.d, std::atoi(tx), std::atoi(ty), ex, ey))
    return std::fprintf(stderr, "no window\n"), 1;
  x.motion(x.d, -1, sx, sy, CurrentTime);
  XFlush(x.d);
  Pause(30);
  x.button(x.d, 1, True, CurrentTime);
  XFlush(x.d);
  Pause(40);
  x.motion(x.d, -1, ex, ey, CurrentTime);
  XFlush(x.d);
  Pause(300);
  x.button(x.d, 1, False, CurrentTime);
  XFlush(x.d);
  Pause(30);
  return 0;
}

KeySym ModifierSym(const std::string& m) {
  if (m == "ctrl" || m == "control") return XK_Control_L;
  if (m == "alt") return XK_Alt_L;
  if (m == "shift") return XK_Shift_L;
  return NoSymbol;
}

// Whether typing sym needs Shift: it sits in the second column of its key.
bool NeedsShift(Display* d, KeyCode code, KeySym sym) {
  int per = 0;
  KeySym* map = XGetKeyboardMapping(d, code, 1, &per);
  bool shifted = false;
  if (map) {
    shifted = per > 1 && map[0] != sym && map[1] == sym;
    XFree(map);
  }
  return shifted;
}

int PressSyms(const Driver& x, const std::vector<KeySym>& mods, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(x.d, sym);
  if (!code) return std::fprintf(stderr, "no key for keysym %lx\n", sym), 1;
  std::vector<KeyCode> held;
  for (KeySym m : mods) held.push_back(XKeysymToKeycode(x.d, m));
  if (NeedsShift(x.d, code, sym)) held.push_back(XKeysymToKeycode(x.d, XK_Shift_L));
  for (KeyCode c : held) x.key(x.d, c, True, CurrentTime);
  x.key(x.d, code, True, CurrentTime);
  XFlush(x.d);
  Pause(30);
  x.key(x.d, code, False, CurrentTime);
  for (auto it = held.rbegin(); it != held.rend(); ++it) x.key(x.d, *it, False, CurrentTime);
  XFlush(x.d);
  Pause(30);
  return 0;
}

// "alt+i", "shift+Tab", "Return".
int PressNamed(const Driver& x, const std::string& chord) {
  std::vector<KeySym> mods;
  size_t start = 0;
  for (size_t plus; (plus = chord.find('+', start)) != std::string::npos && plus + 1 < chord.size();
       start = plus + 1) {
    const KeySym m = ModifierSym(chord.substr(start, plus - start));
    if (m == NoSymbol) return std::fprintf(stderr, "no such modifier in %s\n", chord.c_str()), 1;
    mods.push_back(m);
  }
  const std::string name = chord.substr(start);
  KeySym sym = XStringToKeysym(name.c_str());
  if (sym == NoSymbol && name.size() == 1) sym = static_cast<unsigned char>(name[0]);
  if (sym == NoSymbol) return std::fprintf(stderr, "no such key %s\n", name.c_str()), 1;
  return PressSyms(x, mods, sym);
}

int TypeText(const Driver& x, const char* text) {
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c > 0x7e) return std::fprintf(stderr, "only ASCII text can be typed\n"), 1;
    // Printable ASCII keysyms are the characters' own codes.
    if (PressSyms(x, {}, c)) return 1;
    Pause(20);
  }
  return 0;
}

// The newest viewable top window other than the game window: an open menu.
Window PopupWindow(Display* d, XWindowAttributes& pa) {
  XWindowAttributes main{};
  const Window big = LargestWindow(d, main);
  const std::vector<Window> tops = TopWindows(d);
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    XWindowAttributes a;
    if (*it == big || !XGetWindowAttributes(d, *it, &a) || !a.override_redirect) continue;
    pa = a;
    return *it;
  }
  return 0;
}

// Alt+letter opens the menu; the menu bar may still be in its keyboard
// mode from an earlier menu (then Alt only leaves it), so this tries again
// after Escape. Returns the pop-up window, or 0.
Window OpenMenu(const Driver& x, const char* letter, XWindowAttributes& pa) {
  Focus(x.d);
  const std::string chord = std::string("alt+") + letter;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (PressNamed(x, chord)) return 0;
    Pause(250);
    if (Window w = PopupWindow(x.d, pa)) return w;
    PressNamed(x, "Escape");
    Pause(150);
  }
  return 0;
}

int MenuClick(const Driver& x, const char* letter, const char* itemY) {
  XWindowAttributes pa{};
  if (!OpenMenu(x, letter, pa)) return std::fprintf(stderr, "no menu opened\n"), 1;
  return ClickAt(x, pa.x + 40, pa.y + std::atoi(itemY), 1, 1);
}

int PopupClick(const Driver& x, const char* itemY) {
  XWindowAttributes pa{};
  if (!PopupWindow(x.d, pa)) return std::fprintf(stderr, "no pop-up open\n"), 1;
  return ClickAt(x, pa.x + 40, pa.y + std::atoi(itemY), 1, 1);
}

// The newest viewable top window other than the game window that is no
// pop-up and takes the focus (a dialog; the palette and the wait boxes
// refuse the focus).
Window DialogWindow(Display* d, XWindowAttributes& da) {
  XWindowAttributes main{};
  const Window big = LargestWindow(d, main);
  const std::vector<Window> tops = TopWindows(d);
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    XWindowAttributes a;
    if (*it == big || !XGetWindowAttributes(d, *it, &a) || a.override_redirect || a.width <= 8 || a.height <= 8)
      continue;
    bool takesFocus = true;
    if (XWMHints* h = XGetWMHints(d, *it)) {
      if ((h->flags & InputHint) && !h->input) takesFocus = false;
      XFree(h);
    }
    if (!takesFocus) continue;
    da = a;
    return *it;
  }
  return 0;
}

// A click inside the dialog; negative offsets count from its right or
// bottom edge.
int DialogClick(const Driver& x, const char* dx, const char* dy) {
  XWindowAttributes a{};
  if (!DialogWindow(x.d, a)) return std::fprintf(stderr, "no dialog open\n"), 1;
  const int ox = std::atoi(dx), oy = std::atoi(dy);
  return ClickAt(x, a.x + (ox >= 0 ? ox : a.width + ox), a.y + (oy >= 0 ? oy : a.height + oy), 1, 1);
}

int DialogGeometry(Display* d) {
  XWindowAttributes a{};
  if (!DialogWindow(d, a)) return std::fprintf(stderr, "no dialog open\n"), 1;
  std::printf("%d %d %d %d\n", a.x, a.y, a.width, a.height);
  return 0;
}

int MenuKeys(const Driver& x, const char* letter, const char* nth) {
  XWindowAttributes pa{};
  if (!OpenMenu(x, letter, pa)) return std::fprintf(stderr, "no menu opened\n"), 1;
  for (int i = 1; i < std::atoi(nth); ++i)
    if (PressNamed(x, "Down")) return 1;
  return PressNamed(x, "Return");
}

int Geometry(Display* d) {
  XWindowAttributes a{};
  View v;
  if (!FindView(d, a, v)) return std::fprintf(stderr, "no window\n"), 1;
  std::printf("%d %d %d %d %d %d %d %d\n", a.x, a.y, a.width, a.height, v.x, v.y, v.w, v.h);
  return 0;
}

// The window manager's close request to the game window.
int CloseWindow(Display* d) {
  XWindowAttributes a{};
  const Window w = LargestWindow(d, a);
  if (!w) return std::fprintf(stderr, "no window\n"), 1;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
  return 0;
}

// One command of a script line; args[0] is its name.
int RunCommand(const Driver& x, const std::vector<const char*>& args) {
  const std::string cmd = args[0];
  auto need = [&](size_t n) {
    if (args.size() > n) return true;
    std::fprintf(stderr, "%s: missing arguments\n", cmd.c_str());
    return false;
  };
  if (cmd == "click" && need(2)) return GameClick(x, args[1], args[2], 1, 1);
  if (cmd == "rclick" && need(2)) return GameClick(x, args[1], args[2], 3, 1);
  if (cmd == "dclick" && need(2)) return GameClick(x, args[1], args[2], 1, 2);
  if (cmd == "move" && need(2)) return GameClick(x, args[1], args[2], 1, 0);
  if (cmd == "drag" && need(4)) return Drag(x, args[1], args[2], args[3], args[4]);
  if (cmd == "key" && need(1)) return Focus(x.d), PressNamed(x, args[1]);
  if (cmd == "type" && need(1)) return Focus(x.d), TypeText(x, args[1]);
  if (cmd == "menu" && need(2)) return MenuClick(x, args[1], args[2]);
  if (cmd == "menukeys" && need(2)) return MenuKeys(x, args[1], args[2]);
  if (cmd == "popup" && need(1)) return PopupClick(x, args[1]);
  if (cmd == "wait" && need(1)) return Pause(std::atoi(args[1])), 0;
  if (cmd == "geometry") return Geometry(x.d);
  if (cmd == "dialog" && need(2)) return DialogClick(x, args[1], args[2]);
  if (cmd == "dialoggeometry") return DialogGeometry(x.d);
  if (cmd == "close") return CloseWindow(x.d);
  return std::fprintf(stderr, "unknown command %s\n", cmd.c_str()), 1;
}

int HoldKey(const Driver& x, const char* name, int ms) {
  const KeySym sym = XStringToKeysym(name);
  if (sym == NoSymbol) return std::fprintf(stderr, "no such key %s\n", name), 1;
  Focus(x.d);
  const unsigned code = XKeysymToKeycode(x.d, sym);
  x.key(x.d, code, True, CurrentTime);
  XFlush(x.d);
  Pause(ms);
  x.key(x.d, code, False, CurrentTime);
  XFlush(x.d);
  return 0;
}

int CenterClicks(const Driver& x, int clicks, int interval) {
  for (int i = 0; i < clicks; ++i) {
    XWindowAttributes a{};
    if (!LargestWindow(x.d, a)) return std::fprintf(stderr, "no window\n"), 1;
    x.motion(x.d, -1, a.x + a.width / 2, a.y + a.height / 2, CurrentTime);
    x.button(x.d, 1, True, CurrentTime);
    x.button(x.d, 1, False, CurrentTime);
    XFlush(x.d);
    Pause(interval);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Driver x;
  x.d = XOpenDisplay(nullptr);
  if (!x.d) return std::fprintf(stderr, "no display\n"), 1;
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  if (xtst) {
    x.button = reinterpret_cast<FakeButton>(dlsym(xtst, "XTestFakeButtonEvent"));
    x.key = reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent"));
    x.motion = reinterpret_cast<FakeMotion>(dlsym(xtst, "XTestFakeMotionEvent"));
  }
  if (!x.button || !x.key || !x.motion) return std::fprintf(stderr, "no XTEST\n"), 1;
  int r = 0;
  const bool script = argc > 1 && !std::isdigit(static_cast<unsigned char>(argv[1][0]));
  if (argc > 3 && std::string(argv[1]) == "hold") {
    r = HoldKey(x, argv[2], std::atoi(argv[3]));
  } else if (script) {
    // Commands separated by ";" arguments.
    std::vector<const char*> args;
    for (int i = 1; i <= argc && r == 0; ++i) {
      if (i == argc || std::strcmp(argv[i], ";") == 0) {
        if (!args.empty()) r = RunCommand(x, args);
        args.clear();
      } else {
        args.push_back(argv[i]);
      }
    }
  } else {
    r = CenterClicks(x, argc > 1 ? std::atoi(argv[1]) : 3, argc > 2 ? std::atoi(argv[2]) : 700);
  }
  XCloseDisplay(x.d);
  return r;
}
