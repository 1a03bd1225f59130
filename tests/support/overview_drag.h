// A scripted drag on the overview map that ends with a release outside the
// box: run Pass() from the host's eachPass. Once the drag holds the pointer
// it moves to (toX, toY), then out of the box, and releases there; when the
// drag has let the pointer go, the view's shown origin is kept in (x, y)
// and after() runs once. The steps are added as the drag polls, so they
// come in the drag's own polls.
#pragma once

#include <functional>

#include "support/scripted_host.h"
#include "world/mapview.h"

namespace dz::test {

struct OverviewDragOutside {
  ScriptedHost& host;
  int toX, toY;                 // scripted positions (page point + 1)
  std::function<void()> after;  // once the pointer is free again
  int stage = 0;
  int x = -1, y = -1;  // the view's origin as the drag left it

  void Pass() {
    if (stage == 3 && !host.pointerConfined) {
      x = TheMapView().shownX;
      y = TheMapView().shownY;
      if (after) after();
      ++stage;
    }
    if (!host.pointerConfined || stage > 2) return;
    if (stage == 0) host.Now().MoveTo(toX, toY);
    if (stage == 1) host.Now().MoveTo(631, 201);  // outside the box
    if (stage == 2) host.Now().Button(0, false);
    ++stage;
  }
  bool Done() const { return stage == 4; }
};

}  // namespace dz::test
