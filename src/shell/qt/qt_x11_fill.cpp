/*
 * Draws solid rectangles in a window through XCB functions found at run time. Fill first asks
 * Usable, which loads the functions and checks the screen's pixel format, then prepares a graphics
 * context and queues the rectangles in batches; Flush sends them. One context is kept for the last
 * connection and window, together with its colour, so repeated fills there need few requests.
 * Without the XCB header the methods are stubs that report failure.
 */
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

xcb_connection_t* Conn(void* c) { return static_cast<xcb_connection_t*>(c); }

// Rectangles per request: well inside the smallest request limit.
constexpr int kRectsPerRequest = 8000;

}  // namespace

// libxcb is loaded by the X11 platform plugin; its functions are looked up
// at run time so that the shell does not link it.
struct X11Filler::Api {
  void* xcb = dlopen("libxcb.so.1", RTLD_LAZY);
  void* x11xcb = dlopen("libX11-xcb.so.1", RTLD_LAZY);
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
  xcb_connection_t* (*xcbOfDisplay)(void*) = nullptr;  // XGetXCBConnection
  bool ok = false;
  std::vector<xcb_rectangle_t> batch;  // one fill request's rectangles

  Api() {
    // Casts the symbol to the type of the pointer it fills, so each pointer keeps its declared
    // signature. A library that did not load gives null.
    auto get = [](void* lib, auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib ? dlsym(lib, name) : nullptr);
      return fn != nullptr;
    };
    // ok needs every function in this chain. XGetXCBConnection is fetched apart from it, since
    // ConnectionOf alone uses it and checks it itself.
    ok = get(xcb, generateId, "xcb_generate_id") && get(xcb, createGc, "xcb_create_gc") &&
         get(xcb, changeGc, "xcb_change_gc") && get(xcb, freeGc, "xcb_free_gc") &&
         get(xcb, fillRects, "xcb_poly_fill_rectangle") && get(xcb, flush, "xcb_flush") &&
         get(xcb, setup, "xcb_get_setup") && get(xcb, roots, "xcb_setup_roots_iterator") &&
         get(xcb, depths, "xcb_screen_allowed_depths_iterator") && get(xcb, nextDepth, "xcb_depth_next") &&
         get(xcb, visuals, "xcb_depth_visuals_iterator") && get(xcb, nextVisual, "xcb_visualtype_next");
    get(x11xcb, xcbOfDisplay, "XGetXCBConnection");
  }
  // The function pointers must not be used after this.
  ~Api() {
    if (x11xcb) dlclose(x11xcb);
    if (xcb) dlclose(xcb);
  }
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;
};

// Defined here, where Api is complete, because the unique_ptr member needs that to destroy it.
X11Filler::X11Filler() = default;
// Runs before the members are destroyed, so api_ can still free the context.
X11Filler::~X11Filler() { Release(); }

X11Filler::Api* X11Filler::Loaded() {
  // Created once; a failed lookup stays in place with ok false and is not tried again.
  if (!api_) api_ = std::make_unique<Api>();
  return api_.get();
}

void* X11Filler::ConnectionOf(void* display) {
  if (!display) return nullptr;
  const Api* x = Loaded();
  return x->xcbOfDisplay ? x->xcbOfDisplay(display) : nullptr;
}

void X11Filler::Release() {
  // The context is freed on the connection that made it, so that connection must still be open.
  if (gc_ && connection_ && api_ && api_->ok) api_->freeGc(Conn(connection_), gc_);
  gc_ = 0;
  window_ = 0;
  connection_ = nullptr;
}

bool X11Filler::Usable(void* connection) {
  if (!connection || !Loaded()->ok) return false;
  // The screen is examined once per connection; repeated calls for the same one return the stored
  // answer.
  if (checked_ == connection) return usable_;
  // Stored before the search, with usable_ false, so that each early return below is remembered as
  // a no.
  checked_ = connection;
  usable_ = false;
  const Api& x = *api_;
  const xcb_setup_t* setup = x.setup(Conn(connection));
  xcb_screen_iterator_t screens = x.roots(setup);
  if (!screens.rem) return false;
  // The first screen alone is examined.
  const xcb_screen_t* screen = screens.data;
  for (xcb_depth_iterator_t d = x.depths(screen); d.rem; x.nextDepth(&d)) {
    for (xcb_visualtype_iterator_t v = x.visuals(d.data); v.rem; x.nextVisual(&v)) {
      // The root visual is only an id, and its depth is known from the list it stands in, hence
      // the search through both levels.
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
  Api& x = *api_;
  xcb_connection_t* c = Conn(connection);
  rgb &= 0x00FFFFFFu;
  // The context belongs to one connection and window. Alternating between two windows frees and
  // creates one at each switch.
  if (connection_ != connection || window_ != window) {
    Release();
    connection_ = connection;
    window_ = window;
    gc_ = x.generateId(c);
    // XCB takes the values in the order of the mask bits, foreground first. The 0 turns graphics
    // exposure events off.
    const uint32_t values[] = {rgb, 0};
    x.createGc(c, gc_, window, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
    foreground_ = rgb;
  } else if (foreground_ != rgb) {
    // foreground_ mirrors the context's colour, so a run of fills in one colour sends no change.
    x.changeGc(c, gc_, XCB_GC_FOREGROUND, &rgb);
    foreground_ = rgb;
  }
  // The buffer lives in Api so that its memory is reused between fills.
  std::vector<xcb_rectangle_t>& batch = x.batch;
  for (int i = 0; i < count;) {
    // 20000 rectangles go out as 8000, 8000 and 4000.
    const int n = std::min(count - i, kRectsPerRequest);
    batch.clear();
    for (int k = 0; k < n; ++k) {
      const DeviceRect& r = rects[i + k];
      const int left = r.x + dx, top = r.y + dy;
      // X coordinates are 16 bits; a window that large is not drawn this way.
      if (left < 0 || top < 0 || left + r.w > 32767 || top + r.h > 32767) continue;
      // The test above keeps these values within the 16-bit fields, given widths and heights that
      // are not negative.
      batch.push_back(xcb_rectangle_t{static_cast<int16_t>(left), static_cast<int16_t>(top),
                                      static_cast<uint16_t>(r.w), static_cast<uint16_t>(r.h)});
    }
    // If each rectangle of the batch was skipped, no request is made.
    if (!batch.empty()) x.fillRects(c, window, gc_, static_cast<uint32_t>(batch.size()), batch.data());
    i += n;
  }
  return true;
}

void X11Filler::Flush(void* connection) {
  // Does not load the library: before a first load nothing can have been queued.
  if (connection && api_ && api_->ok) api_->flush(Conn(connection));
}

#else

// Empty but complete, as the unique_ptr member still has to destroy it.
struct X11Filler::Api {};
X11Filler::X11Filler() = default;
X11Filler::~X11Filler() = default;
X11Filler::Api* X11Filler::Loaded() { return nullptr; }
void* X11Filler::ConnectionOf(void*) { return nullptr; }
void X11Filler::Release() {}
bool X11Filler::Usable(void*) { return false; }
bool X11Filler::Fill(void*, uint32_t, uint32_t, const DeviceRect*, int, int, int) { return false; }
void X11Filler::Flush(void*) {}

#endif

}  // namespace dz::qt
