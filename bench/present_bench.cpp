// Presenting one page: the nearest-neighbour stretch alone, and the whole
// present into a shown view (stretch, synchronous repaint and, on a display
// server, the transfer to it). The platform is QT_QPA_PLATFORM's, offscreen
// when unset; run it under Xvfb with QT_QPA_PLATFORM=xcb for the display
// server's share. Presents are timed in real time, since the server's work
// happens in another process. Goals at 1280 x 800: under 1 ms for a page
// whose every row changed, under 0.5 ms when one row changed.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <QApplication>

#include "shell/pages.h"
#include "shell/qt/qt_host.h"
#include "shell/qt/qt_stretch.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_present";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

struct Page {
  dz::ScreenPage page;
  uint32_t colours[256];
  explicit Page(int shift = 0) {
    for (int i = 0; i < dz::kPageBytes; ++i)
      page.pixels[i] = static_cast<uint8_t>(13 + (i * 7 + i / 640 + shift) % 16);
    for (int i = 0; i < 256; ++i) colours[i] = static_cast<uint32_t>(i * 0x010203);
  }
};

void BM_StretchPage(benchmark::State& state) {
  Page p;
  QImage img(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), QImage::Format_RGB32);
  for (auto _ : state) {
    dz::qt::StretchPage(p.page.pixels, p.colours, img);
    benchmark::DoNotOptimize(img.constBits());
  }
}
BENCHMARK(BM_StretchPage)
    ->Args({640, 400})
    ->Args({1280, 800})
    ->Args({1920, 1200})
    ->Args({2560, 1600})
    ->Args({1000, 700})
    ->Unit(benchmark::kMicrosecond);

// A shown main window whose view has the wanted client size.
struct ShownHost {
  QApplication& app = App();  // before the host
  dz::qt::QtHost host;
  ShownHost(int w, int h) {
    host.CreateMainWindow();
    host.PlaceMainWindow(dz::HostRect{0, 0, w + 200, h + 200});
    QSize want(w, h);
    for (int pass = 0; pass < 3; ++pass) {
      host.frame()->resize(host.frame()->size() + (want - host.view()->size()));
      QCoreApplication::processEvents();
    }
  }
  void Count(benchmark::State& state) {
    state.counters["view_w"] = host.view()->width();
    state.counters["view_h"] = host.view()->height();
  }
};

// Every row differs from the page presented before.
void BM_PresentChangedPage(benchmark::State& state) {
  ShownHost s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Page a(0), b(1);
  bool flip = false;
  for (auto _ : state) {
    const Page& p = flip ? b : a;
    s.host.PresentPage(p.page.pixels, p.colours);
    flip = !flip;
  }
  s.Count(state);
}
BENCHMARK(BM_PresentChangedPage)
    ->Args({640, 400})
    ->Args({1280, 800})
    ->Args({1920, 1200})
    ->Args({1000, 700})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// One row (the middle one) differs from the page presented before.
void BM_PresentOneRowChanged(benchmark::State& state) {
  ShownHost s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Page p;
  uint8_t* row = p.page.Row(200);
  int n = 0;
  for (auto _ : state) {
    row[(n * 37) % dz::kPageWidth] ^= 1;
    ++n;
    s.host.PresentPage(p.page.pixels, p.colours);
  }
  s.Count(state);
}
BENCHMARK(BM_PresentOneRowChanged)
    ->Args({640, 400})
    ->Args({1280, 800})
    ->Args({1920, 1200})
    ->Args({1000, 700})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The same page again.
void BM_PresentUnchangedPage(benchmark::State& state) {
  ShownHost s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Page p;
  for (auto _ : state) s.host.PresentPage(p.page.pixels, p.colours);
  s.Count(state);
}
BENCHMARK(BM_PresentUnchangedPage)->Args({1280, 800})->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// One call of the host's ProcessEvents while nothing happens: it sleeps in
// the event dispatcher for its 1 ms. Only the Qt host's share of a pump pass
// (not the game's pump around it). CPU time over real time is the share of a
// core a waiting host costs.
void BM_IdleHostProcessEvents(benchmark::State& state) {
  App();
  dz::qt::QtHost host;
  host.CreateMainWindow();
  host.PlaceMainWindow(dz::HostRect{0, 0, 700, 500});
  for (int i = 0; i < 50; ++i) host.ProcessEvents(1);
  for (auto _ : state) host.ProcessEvents(1);
}
BENCHMARK(BM_IdleHostProcessEvents)->Unit(benchmark::kMicrosecond)->UseRealTime();

DZ_BENCHMARK_MAIN()
