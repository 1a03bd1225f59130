// What the widget tests share: the two widget copies as test parameters, a
// fresh set of screen services, a structured background and page snapshots
// to show that a widget restores exactly what it covered.
#pragma once

#include <vector>

#include "screen/raster.h"
#include "screen/widget_policy.h"
#include "screen/zones.h"
#include "shell/shell_state.h"
#include "shell/view.h"
#include "world/map_input.h"

namespace dz::test {

struct WidgetCopy {
  const char* name;
  const WidgetPolicy* policy;
};

inline void ResetWidgetServices() {
  Shell().Reset();
  Shell().active = true;
  View().Reset();
  MapInput().Reset();
  ClickZones().Reset();
  ResetBackingStore();
}

// A background with some structure, so a bad restore shows.
inline void PaintStructuredBackground(int xStep, int yStep) {
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) WritePixel(x, y, (x / xStep + y / yStep) % 16);
}

inline std::vector<int> PageSnapshot() {
  std::vector<int> v(640 * 400);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) v[y * 640 + x] = ReadPixel(x, y);
  return v;
}

}  // namespace dz::test
