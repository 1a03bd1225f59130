// A fresh drawing page in game colours for the screen tests: both pages
// filled with a known background, pump passes and colour updates recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "screen/raster.h"
#include "shell/pages.h"

namespace dz::test {

struct ScreenRecord {
  int pumps = 0;
  int pumpsWithLink = 0;
  struct Colour {
    int index;
    uint32_t rgb;
  };
  std::vector<Colour> colours;
  std::vector<bool> cycling;
};

inline ScreenRecord& Record() {
  static ScreenRecord r;
  return r;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Record() = ScreenRecord{};
    PageState& p = Pages();
    p.paletteOffset = 13;
    p.drawPageIndex = 0;
    p.shownPageIndex = 0;
    ScreenServices().pump = [](int link) {
      ++Record().pumps;
      if (link) ++Record().pumpsWithLink;
    };
    ScreenServices().updateColourTable = [](int first, int count, const uint32_t* rgb) {
      for (int i = 0; i < count; ++i) Record().colours.push_back({first + i, rgb[i]});
    };
    ScreenServices().enableCycling = [](bool on) { Record().cycling.push_back(on); };
    FillBoth(5);
    clipAssert_ = ClipAssertionsOn();
  }
  void TearDown() override {
    ScreenServices().Reset();
    SetClipAssertions(clipAssert_);
    Pages().drawPageIndex = 0;
    Pages().shownPageIndex = 0;
  }

  // Both pages in one game colour.
  static void FillBoth(int colour) {
    for (auto& pg : Pages().page) std::memset(pg.pixels, colour + Pages().paletteOffset, kPageBytes);
  }
  // A background where every pixel differs from its neighbours (game colours).
  static void Checker(int page) {
    ScreenPage& pg = Pages().page[page];
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x)
        pg.At(x, y) = static_cast<uint8_t>(((x * 3 + y * 5) & 15) + Pages().paletteOffset);
  }
  static int At(int x, int y, int page = -1) {
    const ScreenPage& pg = page < 0 ? Pages().DrawPage() : Pages().page[page];
    return pg.At(x, y) - Pages().paletteOffset;
  }
  // Game colours of a page as a vector (for before/after comparisons).
  static std::vector<uint8_t> Snapshot(int page = -1) {
    const ScreenPage& pg = page < 0 ? Pages().DrawPage() : Pages().page[page];
    return std::vector<uint8_t>(pg.pixels, pg.pixels + kPageBytes);
  }
  // Pixels that differ between a snapshot and the page now.
  static int Changed(const std::vector<uint8_t>& before, int page = -1) {
    const ScreenPage& pg = page < 0 ? Pages().DrawPage() : Pages().page[page];
    int n = 0;
    for (int i = 0; i < kPageBytes; ++i) n += before[i] != pg.pixels[i];
    return n;
  }
  // Sets pixel (x, y) of a snapshot to a game colour.
  static void Put(std::vector<uint8_t>& s, int x, int y, int colour) {
    s[ScreenPage::Offset(x, y)] = static_cast<uint8_t>(colour + Pages().paletteOffset);
  }
  static bool Same(const std::vector<uint8_t>& expected, int page = -1) { return Changed(expected, page) == 0; }

  bool clipAssert_ = true;
};

}  // namespace dz::test
