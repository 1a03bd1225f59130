// Drawing speed of the screen services: a full page of mixed text, and the
// fills and block copy of a whole page measured beside a plain copy of a
// page (goal for the fills: at most 1.5 page copies).
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "screen/font.h"
#include "screen/picture.h"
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

// Each fill of the page beside a page copy in the same iterations, so that a
// busy machine slows both alike: "ratio" is the fill over the copy.
template <typename Fill>
void FillVsCopy(benchmark::State& state, Fill fill) {
  dz::PageState& p = dz::Pages();
  using Clock = std::chrono::steady_clock;
  Clock::duration copy{}, filled{};
  int c = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::memcpy(p.page[1].pixels, p.page[0].pixels, dz::kPageBytes);
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    fill((c++) & 15);
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    copy += t1 - t0;
    filled += t2 - t1;
  }
  state.counters["fill_us"] =
      std::chrono::duration<double, std::micro>(filled).count() / static_cast<double>(state.iterations());
  state.counters["copy_us"] =
      std::chrono::duration<double, std::micro>(copy).count() / static_cast<double>(state.iterations());
  state.counters["ratio"] = std::chrono::duration<double>(filled).count() / std::chrono::duration<double>(copy).count();
}

void BM_FillVsCopy_Pixels(benchmark::State& state) {
  FillVsCopy(state, [](int c) { dz::FillRectPixels(0, 0, 640, 400, c, 0); });
}
BENCHMARK(BM_FillVsCopy_Pixels)->Unit(benchmark::kMicrosecond);

void BM_FillVsCopy_PixelsXor(benchmark::State& state) {
  FillVsCopy(state, [](int c) { dz::FillRectPixels(0, 0, 640, 400, c, 1); });
}
BENCHMARK(BM_FillVsCopy_PixelsXor)->Unit(benchmark::kMicrosecond);

void BM_FillVsCopy_Cells(benchmark::State& state) {
  FillVsCopy(state, [](int c) { dz::FillRectCells(0, 0, 80, 400, c, 0); });
}
BENCHMARK(BM_FillVsCopy_Cells)->Unit(benchmark::kMicrosecond);

// Full-width rows below the top of the page: a band of 300 rows.
void BM_FillVsCopy_FullWidthBand(benchmark::State& state) {
  FillVsCopy(state, [](int c) { dz::FillRectPixels(0, 50, 640, 350, c, 0); });
}
BENCHMARK(BM_FillVsCopy_FullWidthBand)->Unit(benchmark::kMicrosecond);

// A rectangle short of the page's width: one run per row.
void BM_FillVsCopy_InsetRect(benchmark::State& state) {
  FillVsCopy(state, [](int c) { dz::FillRectPixels(8, 0, 632, 400, c, 0); });
}
BENCHMARK(BM_FillVsCopy_InsetRect)->Unit(benchmark::kMicrosecond);

void BM_FillVsCopy_Pattern(benchmark::State& state) {
  FillVsCopy(state, [](int c) { dz::PatternRect(0, 0, 80, 400, 0xAAAA, 0x5555, static_cast<uint16_t>(c), 0xFFFF); });
}
BENCHMARK(BM_FillVsCopy_Pattern)->Unit(benchmark::kMicrosecond);

void BM_FillVsCopy_ClearBlock(benchmark::State& state) {
  FillVsCopy(state, [](int) { dz::ClearVramBlock(0, 80, 400); });
}
BENCHMARK(BM_FillVsCopy_ClearBlock)->Unit(benchmark::kMicrosecond);

void BM_FillVsCopy_DrawPage(benchmark::State& state) {
  FillVsCopy(state, [](int c) { dz::FillDrawPage(c); });
}
BENCHMARK(BM_FillVsCopy_DrawPage)->Unit(benchmark::kMicrosecond);

void BM_FullPageBlockCopy(benchmark::State& state) {
  for (auto _ : state) {
    dz::CopyVramBlock(0, 0, 80, 400, 0, 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FullPageBlockCopy)->Unit(benchmark::kMicrosecond);

// One picture of a shipped set drawn again and again (the portraits and
// weapon pictures are drawn this way), by set: the set's files as they lie
// in the build's game folder.
void BM_PutPicture(benchmark::State& state, const char* set) {
  dz::SetPictureDirectory(DZ_GAME_DIR);
  int16_t w = 0, h = 0;
  if (dz::PutPicture(w, h, 1, set, dz::kPictureOpaque, 1) != 0) {
    state.SkipWithError("no such set in the game folder");
    return;
  }
  for (auto _ : state) {
    int16_t col = 0, row = 0;
    if (dz::PutPicture(col, row, 1, set, dz::kPictureMasked, 0) != 0) {
      state.SkipWithError("picture not drawn");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.counters["width"] = 8 * w;
  state.counters["height"] = h;
  dz::SetPictureDirectory("");
}
BENCHMARK_CAPTURE(BM_PutPicture, babes, "babes")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PutPicture, shiletf, "shiletf")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PutPicture, meghex, "meghex")->Unit(benchmark::kMicrosecond);

}  // namespace

DZ_BENCHMARK_MAIN()
