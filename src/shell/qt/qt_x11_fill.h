// Solid fills drawn by the X server: a colour-only change of the view (the
// cycled water of a held world) reaches the window as a few small filled
// rectangles per changed colour instead of uploaded pixels. Kept apart from
// the Qt headers.
#pragma once

#include <cstdint>
#include <memory>

#include "shell/qt/qt_stretch.h"

namespace dz::qt {

class X11Filler {
 public:
  X11Filler();
  X11Filler(const X11Filler&) = delete;
  X11Filler& operator=(const X11Filler&) = delete;
  ~X11Filler();

  // The XCB connection of an Xlib display (a Display*), or null.
  void* ConnectionOf(void* display);
  // Whether the X server of connection (an xcb_connection_t*) takes the
  // pixel values 0x00RRGGBB on its screen's own visual (24 or 32 bits of
  // red, green and blue bytes), so that a fill needs no colour conversion.
  bool Usable(void* connection);
  // Queues fills of count rectangles, moved by (dx, dy), in colour rgb
  // (0x00RRGGBB) on window. False when the fill cannot be sent (nothing
  // queued then).
  bool Fill(void* connection, uint32_t window, uint32_t rgb, const DeviceRect* rects, int count, int dx, int dy);
  // Sends what was queued.
  void Flush(void* connection);

 private:
  struct Api;  // libxcb's functions, looked up on first use, and a request buffer
  void Release();
  Api* Loaded();

  std::unique_ptr<Api> api_;
  void* connection_ = nullptr;
  uint32_t window_ = 0;
  uint32_t gc_ = 0;
  uint32_t foreground_ = 0;
  void* checked_ = nullptr;  // the connection Usable looked at
  bool usable_ = false;
};

}  // namespace dz::qt
