#include "shell/qt/qt_x11_fill.h"

#include <dlfcn.h>

#include <algorithm>
#include <type_traits>
#include <vector>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define DZ_HAVE_XCB 1
#endif

namespace dz::qt {

#ifdef DZ_HAVE_XCB
namespace {

// libxcb is loaded by the X11 platform plugin; its functions are looked up
// at run time so that the shell does not link it.
void* XcbFunction(const char* name) {
  static void* lib = dlopen("libxcb.so.1", RTLD_LAZY);
  return lib ? dlsym(lib, name) : nullptr;
}

struct Xcb {
  decltype(&xcb_generate_id) generateId = nullptr;
  decltype(&xcb_create_gc) createGc = nullptr;
  decltype(&xcb_change_gc) changeGc = nullptr;
  decltype(&xcb_free_gc) freeGc = nullptr;
  decltype(&xcb_poly_fill_rectangle) fillRects = nullptr;
  decltype(&xcb_flush) flush = nullptr;
  decltype(&xcb_get_setup) setup = nullptr;
  decltype(&xcb_setup_roots_iterator) roots = nullptr;
  decltype(&xcb_screen_allowed_depths_iterator) depths = nullptr;
  decltype(&xcb_depth_next) nextDepth = nullptr;
  decltype(&xcb_depth_visuals_iterator) visuals = nullptr;
  decltype(&xcb_visualtype_next) nextVisual = nullptr;
  bool ok = false;

  Xcb() {
    auto get = [](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(XcbFunction(name));
      return fn != nullptr;
    };
    ok = get(generateId, "xcb_generate_id") && get(createGc, "xcb_create_gc") && get(changeGc, "xcb_change_gc") &&
         get(freeGc, "xcb_free_gc") && get(fillRects, "xcb_poly_fill_rectangle") && get(flush, "xcb_flush") &&
         get(setup, "xcb_get_setup") && get(roots, "xcb_setup_roots_iterator") &&
         get(depths, "xcb_screen_allowed_depths_iterator") && get(nextDepth, "xcb_depth_next") &&
         get(visuals, "xcb_depth_visuals_iterator") && get(nextVisual, "xcb_visualtype_next");
  }
};

const Xcb& X() {
  static const Xcb x;
  return x;
}

xcb_connection_t* Conn(void* c) { return static_cast<xcb_connection_t*>(c); }

// Rectangles per request: well inside the smallest request limit.
constexpr int kRectsPerRequest = 8000;

}  // namespace

void* X11XcbConnection(void* display) {
  if (!display) return nullptr;
  static void* lib = dlopen("libX11-xcb.so.1", RTLD_LAZY);
  using GetFn = xcb_connection_t* (*)(void*);
  static auto get = reinterpret_cast<GetFn>(lib ? dlsym(lib, "XGetXCBConnection") : nullptr);
  return get ? get(display) : nullptr;
}

X11Filler::~X11Filler() { Release(); }

void X11Filler::Release() {
  if (gc_ && connection_ && X().ok) X().freeGc(Conn(connection_), gc_);
  gc_ = 0;
  window_ = 0;
  connection_ = nullptr;
}

bool X11Filler::Usable(void* connection) {
  if (!connection || !X().ok) return false;
  if (checked_ == connection) return usable_;
  checked_ = connection;
  usable_ = false;
  const xcb_setup_t* setup = X().setup(Conn(connection));
  if (!setup) return false;
  xcb_screen_iterator_t screens = X().roots(setup);
  if (!screens.rem) return false;
  const xcb_screen_t* screen = screens.data;
  for (xcb_depth_iterator_t d = X().depths(screen); d.rem; X().nextDepth(&d)) {
    for (xcb_visualtype_iterator_t v = X().visuals(d.data); v.rem; X().nextVisual(&v)) {
      if (v.data->visual_id != screen->root_visual) continue;
      usable_ = (d.data->depth == 24 || d.data->depth == 32) && v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                v.data->red_mask == 0xFF0000u && v.data->green_mask == 0x00FF00u && v.data->blue_mask == 0x0000FFu;
      return usable_;
    }
  }
  return false;
}

bool X11Filler::Fill(void* connection, uint32_t window, uint32_t rgb, const DeviceRect* rects, int count, int dx,
                     int dy) {
  if (!Usable(connection) || window == 0) return false;
  const Xcb& x = X();
  xcb_connection_t* c = Conn(connection);
  rgb &= 0x00FFFFFFu;
  if (connection_ != connection || window_ != window) {
    Release();
    connection_ = connection;
    window_ = window;
    gc_ = x.generateId(c);
    const uint32_t values[] = {rgb, 0};
    x.createGc(c, gc_, window, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
    foreground_ = rgb;
  } else if (foreground_ != rgb) {
    x.changeGc(c, gc_, XCB_GC_FOREGROUND, &rgb);
    foreground_ = rgb;
  }
  thread_local std::vector<xcb_rectangle_t> batch;
  for (int i = 0; i < count;) {
    const int n = std::min(count - i, kRectsPerRequest);
    batch.clear();
    for (int k = 0; k < n; ++k) {
      const DeviceRect& r = rects[i + k];
      const int left = r.x + dx, top = r.y + dy;
      // X coordinates are 16 bits; a window that large is not drawn this way.
      if (left < 0 || top < 0 || left + r.w > 32767 || top + r.h > 32767) continue;
      batch.push_back(xcb_rectangle_t{static_cast<int16_t>(left), static_cast<int16_t>(top),
                                      static_cast<uint16_t>(r.w), static_cast<uint16_t>(r.h)});
    }
    if (!batch.empty()) x.fillRects(c, window, gc_, static_cast<uint32_t>(batch.size()), batch.data());
    i += n;
  }
  return true;
}

void X11Filler::Flush(void* connection) {
  if (connection && X().ok) X().flush(Conn(connection));
}

#else

void* X11XcbConnection(void*) { return nullptr; }
X11Filler::~X11Filler() = default;
void X11Filler::Release() {}
bool X11Filler::Usable(void*) { return false; }
bool X11Filler::Fill(void*, uint32_t, uint32_t, const DeviceRect*, int, int, int) { return false; }
void X11Filler::Flush(void*) {}

#endif

}  // namespace dz::qt
