// Palette, colour table, paced repaint and the idle palette cycling.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>

#include "platform/clock.h"
#include "shell/host.h"
#include "shell/pages.h"
#include "shell/shell_parts.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "shell/view.h"
#include "shell/wait_scope.h"

namespace dz {

const uint32_t kStartupColourTable[16] = {
    0x000000, 0x00007F, 0x007F00, 0x007F7F, 0x7F0000, 0x7F007F, 0x7F7F00, 0x7F7F7F,
    0x7F7F7F, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

namespace {

PageTiming& Timing() { return ShellPart().pageTiming; }

}  // namespace

void ResetPageTiming() { Timing() = PageTiming{}; }

bool CreateGamePalette() {
  PageState& p = Pages();
  // No display of this platform has a hardware palette: colour changes
  // reach the screen with the next repaint.
  p.paletteDisplay = false;
  p.paletteOffset = 13;
  std::memset(p.colourTable, 0, sizeof p.colourTable);
  std::memcpy(p.colourTable + p.paletteOffset, kStartupColourTable, sizeof kStartupColourTable);
  return true;
}

bool CreateDrawPages() {
  PageState& p = Pages();
  std::memset(p.page, 0, sizeof p.page);
  p.drawPageIndex = 0;
  p.shownPageIndex = 0;
  return true;
}

void DeleteDrawPages() {}

namespace {
void SetColourEntries(int first, int count, const uint32_t* rgb) {
  PageState& p = Pages();
  for (int i = 0; i < count; ++i) {
    int entry = first + i + p.paletteOffset;
    if (first + i < 0 || entry < 0 || entry > 255) continue;
    p.colourTable[entry] = rgb[i] & 0xFFFFFF;
  }
}
}  // namespace

void UpdateColourTable(int first, int count, const uint32_t* rgb) {
  SetColourEntries(first, count, rgb);
  // The setter's pass is no round of the loop around it and counts as a
  // nested one: it never sleeps beyond the plain poll bound. A colour set
  // entry by entry inside a loop that waits for the world's step (a battle
  // scene's end while a menu holds the world) would otherwise wait out the
  // longest sleep per entry, showing the half-changed colours all that time.
  DepthGuard nested(Shell().pumpDepth);
  PumpMessages(0);
}

void SetDrawPageIndex(int i) { Pages().drawPageIndex = i & 1; }

void SetShownPageIndex(int i) {
  Pages().shownPageIndex = i & 1;
  RequestRedraw();
}

namespace {

// Whether the colours of every entry the shown pixels use are as shown.
bool SameColoursAsShown(const PageTiming& t, const uint32_t* colours) {
  for (int i = 0; i < 256; ++i)
    if (t.shownUses[i] && t.shownColours[i] != colours[i]) return false;
  return true;
}

// Compares the shown page with what was last presented and presents it
// when it differs; `throttle` keeps unrequested writes to one comparison
// every 50 ms while the game polls.
void RedrawNow(int64_t now, bool throttle) {
  PageState& p = Pages();
  PageTiming& t = Timing();
  Clock& clock = CurrentClock();
  const uint8_t* pixels = p.ShownPage().pixels;
  if (!t.shownPixels) t.shownPixels = std::make_unique<uint8_t[]>(kPageBytes);
  if (throttle && t.shownValid && p.redrawGeneration == t.comparedGeneration && now >= t.comparedAt &&
      now - t.comparedAt < clock.PerfFrequency() / 20)
    return;
  t.comparedGeneration = p.redrawGeneration;
  t.comparedAt = now;
  // One comparison of the page tells both whether anything changed and
  // whether the used entries must be counted again.
  const bool samePixels = t.shownValid && std::memcmp(t.shownPixels.get(), pixels, kPageBytes) == 0;
  if (samePixels && SameColoursAsShown(t, p.colourTable)) return;
  if (!samePixels) {
    std::memcpy(t.shownPixels.get(), pixels, kPageBytes);
    std::fill(std::begin(t.shownUses), std::end(t.shownUses), false);
    for (int i = 0; i < kPageBytes; ++i) t.shownUses[pixels[i]] = true;
  }
  std::memcpy(t.shownColours, p.colourTable, sizeof t.shownColours);
  t.shownValid = true;
  CurrentHost()->PresentPage(pixels, p.colourTable);
  int64_t end = clock.PerfCounter();
  t.nextRepaint = now + (end - now) * 100 / 50;
}

bool RedrawPossible() {
  ShellState& s = Shell();
  return CurrentHost() && s.viewExists && Pages().redrawRequested && s.active;
}

// A paced repaint waits while now lies before the next repaint time (a
// time more than 10 seconds ahead is ignored).
bool Paced(int64_t now) {
  const PageTiming& t = Timing();
  return now <= t.nextRepaint && t.nextRepaint - now <= CurrentClock().PerfFrequency() * 10;
}

}  // namespace

void PaceRedraw() {
  if (!RedrawPossible()) return;
  int64_t now = CurrentClock().PerfCounter();
  if (Paced(now)) return;
  RedrawNow(now, true);
}

int64_t SettleRedrawBeforeSleep() {
  if (!RedrawPossible()) return kNoDeadline;
  int64_t now = CurrentClock().PerfCounter();
  // A pending repaint is due at the next repaint time; otherwise the page
  // is compared now, since nothing writes to it while the pump sleeps.
  if (Paced(now)) return Timing().nextRepaint + 1;
  RedrawNow(now, false);
  return kNoDeadline;
}

int64_t PaletteCycleDeadline() {
  const PageTiming& t = Timing();
  if (!t.cyclingOn || !Shell().active) return kNoDeadline;
  Clock& clock = CurrentClock();
  const int32_t ahead = static_cast<int32_t>(t.nextCycleTick - clock.TickCount());
  // The step runs once the tick has passed the cycling time.
  const int64_t ms = ahead < 0 || ahead > 62 ? 0 : int64_t{ahead} + 1;
  return clock.PerfCounter() + clock.PerfFrequency() * ms / 1000;
}

void EnablePaletteCycling(bool on) {
  Timing().cyclingOn = on;
  SetViewCyclingFlag(on);
}

bool PaletteCyclingEnabled() { return Timing().cyclingOn; }

int TriangleWave(int x, int n) {
  if (n <= 0) return 0;
  int m = x % n;
  if (m < 0) m += n;
  return m < n / 2 ? m : n - m - 1;
}

int AppOnIdle(int /*count*/) {
  PageTiming& t = Timing();
  int result = 0;
  if (++t.idleCalls % 16 == 0) {
    if (Host* h = CurrentHost()) result = h->ToolkitIdle();
  }
  if (!Shell().active || t.cycleRunning) return result;
  Clock& clock = CurrentClock();
  t.cycleRunning = true;
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{t.cycleRunning};
  // One step at most per call: the colour setter pumps, and a pump that
  // took longer than a step (a slow repaint) must not start a burst of
  // steps that were never shown.
  if (!t.cyclingOn) return result;
  uint32_t now = clock.TickCount();
  // Signed difference: works across the wrap of the 32-bit tick.
  int32_t ahead = static_cast<int32_t>(t.nextCycleTick - now);
  if (ahead >= 0 && ahead <= 62) return result;
  t.nextCycleTick = now + 62;
  int a = TriangleWave(t.cycleK, 32);
  int b = TriangleWave(t.cycleK + 16, 32);
  // Equal 4-bit red, green and blue, widened by 17 as the colour setter does.
  uint32_t ca = static_cast<uint32_t>(a * 17) * 0x010101u;
  uint32_t cb = static_cast<uint32_t>(b * 17) * 0x010101u;
  // Both cycling colours change in one step, so one pass of the colour
  // setter shows them together.
  SetColourEntries(3, 1, &ca);
  UpdateColourTable(11, 1, &cb);
  t.cycleK = (t.cycleK + 1) % 32;
  RequestRedraw();
  return result;
}

}  // namespace dz
