// Drawing speed of the screen services: a full page of mixed text, and a
// full-page fill and block copy measured beside a plain copy of a page.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "screen/font.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "shell/pages.h"

namespace {

// 80 columns of half-width letters, half-width kana and full-width kanji.
std::string MixedLine(int row) {
  static const char* parts[] = {"ABCD", "\xb1\xb2\xb3\xb4", "\x8a\xbf\x8e\x9a", "1234",
                                "\x83\x65\x83\x58", "wxyz"};
  std::string s;
  for (int i = row; static_cast<int>(s.size()) < 80; ++i) s += parts[i % 6];
  s.resize(80);
  return s;
}

void BM_FullPageMixedText(benchmark::State& state) {
  if (!dz::CreateFreeTypeGameFonts()) {
    state.SkipWithError("no gothic font");
    return;
  }
  std::vector<std::string> lines;
  for (int r = 0; r < 25; ++r) lines.push_back(MixedLine(r));
  for (int r = 0; r < 25; ++r) dz::DrawTextAt(0, r * 16, lines[r].c_str(), 0, 15);  // warm the cache
  for (auto _ : state) {
    for (int r = 0; r < 25; ++r) dz::DrawTextAt(0, r * 16, lines[r].c_str(), 0, 15);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FullPageMixedText)->Unit(benchmark::kMicrosecond);

void BM_PlainPageMemcpy(benchmark::State& state) {
  dz::PageState& p = dz::Pages();
  for (auto _ : state) {
    std::memcpy(p.page[1].pixels, p.page[0].pixels, dz::kPageBytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainPageMemcpy)->Unit(benchmark::kMicrosecond);

void BM_FullPageFill(benchmark::State& state) {
  int c = 0;
  for (auto _ : state) {
    dz::FillRectPixels(0, 0, 640, 400, (c++) & 15, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FullPageFill)->Unit(benchmark::kMicrosecond);

void BM_FullPageBlockCopy(benchmark::State& state) {
  for (auto _ : state) {
    dz::CopyVramBlock(0, 0, 80, 400, 0, 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FullPageBlockCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
