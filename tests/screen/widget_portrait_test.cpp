// The commander's portrait panel driven by the scripted host: the message
// is typed character by character with the mouth moving, lines split as the
// panel allows, the commander comes from the live corps, the rest frame
// stays, keys and clicks during the typing are left for the caller, and the
// screen under the panel comes back exactly. Both copies from one table.
#include "screen/portrait.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "records/corps_file.h"
#include "platform/glyph.h"
#include "screen/font.h"
#include "screen/picture.h"
#include "screen/raster.h"
#include "screen/zones.h"
#include "shell/app.h"
#include "shell/pages.h"
#include "shell/shell_state.h"
#include "shell/view.h"
#include "support/scripted_host.h"
#include "widget_fixture.h"
#include "support/temp_dir.h"
#include "world/map_input.h"

namespace dz {
namespace {

// Every glyph sets only its top-left pixel, so a typed character shows as
// colour 15 at the top-left of its cell.
class DotFont final : public GlyphRasterizer {
 public:
  bool Render(char32_t, bool, GlyphBits& out) override {
    out = GlyphBits{};
    out.rows[0] = 0x8000;
    return true;
  }
};

// ---------------------------------------------------------------- fixtures

// A picture set written as the game reads it: a 4-bit bitmap 640 wide
// (rows bottom-up) and an index of 16-byte records.
class PictureSetWriter {
 public:
  explicit PictureSetWriter(int height) : height_(height), rows_(static_cast<size_t>(height) * 320, 0) {}
  // Picture `number` at bitmap (x, y), w x h, each pixel colour(px, py).
  template <class F>
  void Add(int number, int x, int y, int w, int h, F colour) {
    for (int py = 0; py < h; ++py)
      for (int px = 0; px < w; ++px) Set(x + px, y + py, colour(px, py));
    PictureIndexRecord r{};
    r.key = static_cast<uint16_t>(number - 1);
    r.width = static_cast<uint16_t>(w);
    r.height = static_cast<uint16_t>(h);
    r.offset = static_cast<uint32_t>((height_ - 1 - y) * 320 + x / 2);
    r.maskFlag = 0;
    index_.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  void Write(const test::TempDir& dir, const std::string& name) const {
    std::string f(118, '\0');
    auto le32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    le32(2, static_cast<uint32_t>(118 + rows_.size()));
    le32(10, 118);
    le32(14, 40);
    le32(18, 640);
    le32(22, static_cast<uint32_t>(height_));
    f[26] = 1;
    f[28] = 4;
    for (int y = height_ - 1; y >= 0; --y)
      f.append(reinterpret_cast<const char*>(&rows_[static_cast<size_t>(y) * 320]), 320);
    ASSERT_TRUE(dir.Write(name + ".bmp", f));
    ASSERT_TRUE(dir.Write(name + ".idx", index_));
  }

 private:
  void Set(int x, int y, int nibble) {
    uint8_t& b = rows_[static_cast<size_t>(y) * 320 + x / 2];
    b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | nibble) : static_cast<uint8_t>((b & 0x0F) | nibble << 4);
  }
  int height_;
  std::vector<uint8_t> rows_;
  std::string index_;
};

// Portraits: commander p's whole portrait is 128 x 128 in colour 1 + p; its
// face frame f (1..9) is 48 x 24 in colour f with a top-left pixel 10 + p
// naming the commander. Pictures 1..30 live in "babes"; "babes" also holds
// a wrong copy of 31..40 (colour 12, commander pixel 14), the right ones
// are in "shilet". "shiletf" and "shiletb" hold a picture 1 each.
constexpr int kFaceW = 48, kFaceH = 24;
int PortraitColour(int p) { return 1 + p; }

void AddCommander(PictureSetWriter& w, int p, int fullX, int faceY, int fullColour, int marker) {
  w.Add(10 * p + 1, fullX, 0, 128, 128, [=](int, int) { return fullColour; });
  for (int f = 1; f <= 9; ++f)
    w.Add(10 * p + 1 + f, kFaceW * (f - 1), faceY, kFaceW, kFaceH,
          [=](int x, int y) { return (x == 0 && y == 0) ? marker : f; });
}

void WritePortraitSets(const test::TempDir& dir) {
  PictureSetWriter babes(128 + 4 * kFaceH);
  for (int p = 0; p < 3; ++p) AddCommander(babes, p, 128 * p, 128 + kFaceH * p, PortraitColour(p), 10 + p);
  AddCommander(babes, 3, 384, 128 + 3 * kFaceH, 12, 14);
  babes.Write(dir, "babes");
  PictureSetWriter shilet(128 + kFaceH);
  AddCommander(shilet, 3, 0, 128, PortraitColour(3), 13);
  shilet.Write(dir, "shilet");
  PictureSetWriter front(8), back(8);
  front.Add(1, 0, 0, 8, 8, [](int, int) { return 5; });
  back.Add(1, 0, 0, 8, 8, [](int, int) { return 6; });
  front.Write(dir, "shiletf");
  back.Write(dir, "shiletb");
}

// What the panel shows at a moment: typed characters and the mouth frame.
struct Moment {
  int typed;
  int frame;      // 1..9, or 0 when no face frame is there
  int commander;  // from the frame's marker pixel, -1 without a frame
  int64_t ms;
  bool operator==(const Moment& o) const { return typed == o.typed && frame == o.frame; }
};

constexpr int kMouthX = 8 * kPortraitMouthColumn, kMouthY = kPortraitMouthRow;

int TypedCharacters() {
  int n = 0;
  for (int line = 0; line < 4; ++line)
    for (int c = 0; c < 16; ++c) n += ReadPixel(8 * (63 + c), 296 + 20 * line) == 15;
  return n;
}
int MouthFrame() {
  const int f = ReadPixel(kMouthX + 1, kMouthY);
  const int marker = ReadPixel(kMouthX, kMouthY);
  return (marker >= 10 && marker <= 14 && f >= 1 && f <= 9) ? f : 0;
}

// A scripted host that notes every change of the panel at each poll.
class WatchingHost : public test::ScriptedHost {
 public:
  bool watching = false;
  std::vector<Moment> moments;
  bool ProcessEvents(int block_ms) override {
    if (watching) {
      Moment m{TypedCharacters(), MouthFrame(), -1, NowMs()};
      if (moments.empty() || !(moments.back() == m)) moments.push_back(m);
    }
    return ScriptedHost::ProcessEvents(block_ms);
  }
};

using Copy = test::WidgetCopy;
const Copy kCopies[] = {{"game", &kMapWidgets}, {"menu", &kGeneralWidgets}};

class PortraitTest : public ::testing::TestWithParam<Copy> {
 protected:
  void SetUp() override {
    test::ResetWidgetServices();
    Shell().viewExists = true;
    corps_ = UserCorpsHeader{};
    Portrait().corps = &corps_;
    host_.SetEventSink(&AppEventSink());
    host_.quitAfterPolls = 200000;
    Pages().drawPageIndex = 0;
    Pages().shownPageIndex = 0;
    SetGameFontRasterizer(std::make_unique<DotFont>());
    WritePortraitSets(dir_);
    SetPictureDirectory(dir_.path());
    test::PaintStructuredBackground(3, 7);
    before_ = test::PageSnapshot();
  }
  void TearDown() override {
    SetPictureDirectory("");
    SetGameFontRasterizer(nullptr);
    Portrait().Reset();
  }
  void ExpectRestored() {
    EXPECT_TRUE(test::PageSnapshot() == before_) << "the screen under the panel was not restored";
    EXPECT_EQ(BackingStore().Used(), 0u);
  }
  const WidgetPolicy& P() const { return *GetParam().policy; }
  // Typed characters per line, read from the page.
  static std::vector<int> TypedPerLine() {
    std::vector<int> v;
    for (int line = 0; line < 4; ++line) {
      int n = 0;
      for (int c = 0; c < 16; ++c) n += ReadPixel(8 * (63 + c), 296 + 20 * line) == 15;
      v.push_back(n);
    }
    return v;
  }

  test::TempDir dir_;
  WatchingHost host_;
  UserCorpsHeader corps_{};
  std::vector<int> before_;
};

INSTANTIATE_TEST_SUITE_P(Copies, PortraitTest, ::testing::ValuesIn(kCopies),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- lines

TEST(PortraitLines, SplitIntoFourLinesOfSixteenBytes) {
  const std::string full(16, 'x');
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"ABCDEFGHIJKLMNOPQRST", {"ABCDEFGHIJKLMNOP", "QRST"}},
      {"a|b|c|d|e|f", {"a", "b", "c", "d"}},
      {"ab||cd", {"ab", "cd"}},
      {full + "|yz", {full, "yz"}},  // the separator after a full line is skipped
      {"|ab", {"ab"}},
      {"", {""}},
      {"ab|", {"ab", ""}},
      {full + full + full + full + "more", {full, full, full, full}},
  };
  for (const Case& c : cases) EXPECT_EQ(PortraitLines(c.text.c_str()), c.lines) << c.text;
  EXPECT_EQ(PortraitLines(nullptr), std::vector<std::string>{""});
}

// ---------------------------------------------------------------- typing

TEST_P(PortraitTest, PanelOpensWithPortraitAndTypesTheLines) {
  struct Case {
    const char* text;
    std::vector<int> perLine;
  } cases[] = {
      {"ABCDEFGHIJKLMNOPQRST", {16, 4, 0, 0}},
      {"L1|L2|L3|L4|L5|L6", {2, 2, 2, 2}},
      {"\x82\xa0\x82\xa2X", {3, 0, 0, 0}},  // two double-byte characters and one single
  };
  for (const Case& c : cases) {
    TalkPortraitWith(P(), 0, c.text);
    EXPECT_EQ(TypedPerLine(), c.perLine) << c.text;
    // White panel edges, the portrait, the grey text area.
    EXPECT_EQ(ReadPixel(500, 162), 15);
    EXPECT_EQ(ReadPixel(638, 398), 15);
    EXPECT_EQ(ReadPixel(499, 300), before_[300 * 640 + 499]);
    EXPECT_EQ(ReadPixel(8 * 63 + 3, 170), PortraitColour(0));
    EXPECT_EQ(ReadPixel(8 * 78 + 7, 373), 7);
    EXPECT_EQ(ReadPixel(8 * 78 + 7, 374), 15);
    ClosePortraitBox();
    ExpectRestored();
  }
  // A double-byte character takes two columns.
  TalkPortraitWith(P(), 0, "\x82\xa0\x82\xa2");
  EXPECT_EQ(ReadPixel(8 * 63, 296), 15);
  EXPECT_EQ(ReadPixel(8 * 64, 296), 7);
  EXPECT_EQ(ReadPixel(8 * 65, 296), 15);
  ClosePortraitBox();
  ExpectRestored();
}

TEST_P(PortraitTest, MouthMovesWhileTyping) {
  TalkPortraitWith(P(), 0, "");  // opened with an empty message
  host_.watching = true;
  TypePortraitTextWith(P(), 0, "ABC");
  host_.watching = false;
  const std::vector<Moment> expected = {
      {1, 9, -1, 0}, {2, 4, -1, 0}, {3, 9, -1, 0},                 // 9 and 4 alternately
      {3, 1, -1, 0}, {3, 2, -1, 0}, {3, 1, -1, 0},                 // closing the mouth
  };
  std::vector<Moment> seen = host_.moments;
  if (P().map && !seen.empty() && seen.back().frame == 9 && seen.back().typed == 3) seen.pop_back();  // the final pump pass
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i].typed, expected[i].typed) << i;
    EXPECT_EQ(seen[i].frame, expected[i].frame) << i;
  }
  // 50 ms a character; the mouth closes in 20, 30 and 20 ms.
  const int64_t durations[] = {50, 50, 50, 20, 30};
  for (size_t i = 0; i < 5; ++i) {
    const int64_t d = seen[i + 1].ms - seen[i].ms;
    EXPECT_NEAR(static_cast<double>(d), static_cast<double>(durations[i]), 2.0) << i;
  }
  EXPECT_EQ(MouthFrame(), 9);
  ClosePortraitBox();
  ExpectRestored();
}

TEST_P(PortraitTest, RestFrameStaysAfterTheMessage) {
  const struct {
    int rest;
    int frame;
  } cases[] = {{0, 9}, {4, 4}, {1, 1}, {9, 9}, {12, 9}, {-3, 9}};
  for (const auto& c : cases) {
    TalkPortraitWith(P(), c.rest, "Hi");
    EXPECT_EQ(MouthFrame(), c.frame) << c.rest;
    ClosePortraitBox();
    ExpectRestored();
  }
}

TEST_P(PortraitTest, CommanderComesFromTheLiveCorps) {
  // weapon type code -> commander (code AND 3); 3 is served by "shilet" itself.
  for (int code : {0, 1, 2, 3, 6, 255}) {
    corps_.weaponType = static_cast<uint8_t>(code);
    const int p = code & 3;
    TalkPortraitWith(P(), 4, "X");
    EXPECT_EQ(ReadPixel(8 * 63 + 3, 170), PortraitColour(p)) << code;
    EXPECT_EQ(ReadPixel(kMouthX, kMouthY), 10 + p) << code;
    EXPECT_EQ(MouthFrame(), 4) << code;
    // The corps is read again for every picture.
    corps_.weaponType = static_cast<uint8_t>((p + 1) & 3);
    SetPortraitFrame(2);
    EXPECT_EQ(ReadPixel(kMouthX, kMouthY), 10 + ((p + 1) & 3)) << code;
    ClosePortraitBox();
    ExpectRestored();
  }
}

TEST_P(PortraitTest, KeysAndClicksDoNotCutTheMessageShort) {
  // The panel has no skip: a key and a click during the typing change
  // nothing and stay for the caller.
  host_.AtMs(host_.NowMs() + 120).Key(HostKey::Return);
  host_.AtMs(host_.NowMs() + 300).Click(0, 300, 200);
  const int64_t start = host_.NowMs();
  TalkPortraitWith(P(), 0, "ABCDEFGHIJ|KLMNO");
  EXPECT_EQ(TypedPerLine(), (std::vector<int>{10, 5, 0, 0}));
  // 15 characters at 50 ms and two mouth closings of 70 ms.
  EXPECT_GE(host_.NowMs() - start, 15 * 50 + 2 * 70);
  EXPECT_EQ(PopKey(true).key, HostKey::Return);
  EXPECT_EQ(TakeMouseButton(0), 1);
  ClosePortraitBox();
  ExpectRestored();
}

TEST_P(PortraitTest, FurtherMessagesIntoTheOpenPanel) {
  TalkPortraitWith(P(), 0, "first message is long|second line");
  const size_t used = BackingStore().Used();
  EXPECT_EQ(used, 18u * 8 * 237);
  TypePortraitTextWith(P(), 3, "next");
  EXPECT_EQ(TypedPerLine(), (std::vector<int>{4, 0, 0, 0}));  // the text area was cleared
  EXPECT_EQ(MouthFrame(), 3);
  EXPECT_EQ(BackingStore().Used(), used);
  ClosePortraitBox();
  ExpectRestored();
  // A second close, with no panel open, leaves the page and the stack alone.
  ClosePortraitBox();
  ExpectRestored();
}

TEST_P(PortraitTest, CloseUnderAnotherPopupOrAfterAResetRestoresNothing) {
  TalkPortraitWith(P(), 0, "a");
  ResetBackingStore();  // a scene reset (or a non-local exit) drops the saves
  SaveScreenRect(0, 0, 4, 4);
  const std::vector<int> now = test::PageSnapshot();
  ClosePortraitBox();
  EXPECT_TRUE(test::PageSnapshot() == now);
  EXPECT_EQ(BackingStore().Used(), 4u * 8 * 4);
  RestoreScreenRect(0, 0, 4, 4);
}

TEST_P(PortraitTest, GameSideRepaintsAtOnceMenuSideLeavesItToThePump) {
  TalkPortraitWith(P(), 0, "");
  host_.presentCostMs = 0;
  const int presents = host_.presents;
  TypePortraitTextWith(P(), 4, "ab");
  EXPECT_GT(host_.presents, presents);
  const int shown = host_.LastGameColour(kMouthX + 1, kMouthY);
  if (P().map) {
    EXPECT_EQ(shown, 4) << "the rest frame is shown at once";
  } else {
    EXPECT_NE(shown, 4) << "the rest frame waits for the next paced repaint";
    EXPECT_TRUE(Pages().redrawRequested);
  }
  ClosePortraitBox();
}

// ---------------------------------------------------------------- pictures

TEST_P(PortraitTest, PictureNumbersMapToTheirSets) {
  struct Case {
    int n;
    int result;
    int colour;  // at the picture's top-left, -1: unchanged
  } cases[] = {{301, 0, 5}, {601, 0, 6}, {901, -1, -1}, {12, 0, 11}, {31, 0, PortraitColour(3)}};
  for (const Case& c : cases) {
    const std::vector<int> was = test::PageSnapshot();
    EXPECT_EQ(PutMappedPicture(10, 10, c.n, kPictureOpaque), c.result) << c.n;
    EXPECT_EQ(ReadPixel(80, 10), c.colour < 0 ? was[10 * 640 + 80] : c.colour) << c.n;
  }
}

}  // namespace
}  // namespace dz
