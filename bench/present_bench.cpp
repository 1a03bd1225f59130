// Presenting one page: the nearest-neighbour stretch alone, and the whole
// present into a shown view (stretch and synchronous repaint) on the
// offscreen platform. Goal: under 1 ms for a 1280 x 800 client area.
#include <benchmark/benchmark.h>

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
  Page() {
    for (int i = 0; i < dz::kPageBytes; ++i) page.pixels[i] = static_cast<uint8_t>(13 + (i * 7 + i / 640) % 16);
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
BENCHMARK(BM_StretchPage)->Args({640, 400})->Args({1280, 800})->Args({1000, 700})->Args({1920, 1200})
    ->Unit(benchmark::kMicrosecond);

void BM_PresentPage(benchmark::State& state) {
  App();
  Page p;
  dz::qt::QtHost host;
  host.CreateMainWindow();
  host.PlaceMainWindow(dz::HostRect{0, 0, 1400, 1000});
  QSize want(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (int pass = 0; pass < 3; ++pass) {
    host.frame()->resize(host.frame()->size() + (want - host.view()->size()));
    QCoreApplication::processEvents();
  }
  for (auto _ : state) host.PresentPage(p.page.pixels, p.colours);
  state.counters["view_w"] = host.view()->width();
  state.counters["view_h"] = host.view()->height();
}
BENCHMARK(BM_PresentPage)->Args({640, 400})->Args({1280, 800})->Unit(benchmark::kMicrosecond);


}  // namespace

// One pass of the pump while nothing happens: it sleeps in the event
// dispatcher for its 1 ms. CPU time over real time is the share of a core a
// waiting game costs (goal: under 5 %).
void BM_IdlePumpPass(benchmark::State& state) {
  App();
  dz::qt::QtHost host;
  host.CreateMainWindow();
  host.PlaceMainWindow(dz::HostRect{0, 0, 700, 500});
  for (int i = 0; i < 50; ++i) host.ProcessEvents(1);
  for (auto _ : state) host.ProcessEvents(1);
}
BENCHMARK(BM_IdlePumpPass)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
