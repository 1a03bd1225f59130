#include "screen/picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "screen/screen_fixture.h"
#include "support/scripted_host.h"

namespace dz::test {
namespace {

namespace fs = std::filesystem;

// A 4-bit bitmap 640 pixels wide held top row first, written bottom-up.
struct Bitmap {
  int height;
  std::vector<uint8_t> rows;  // height x 320, top row first
  int bits = 4;
  int width = 640;
  size_t cut = 0;  // bytes dropped from the end of the file
  explicit Bitmap(int h) : height(h), rows(static_cast<size_t>(h) * 320, 0) {}
  void Set(int x, int y, int nibble) {
    uint8_t& b = rows[static_cast<size_t>(y) * 320 + x / 2];
    b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | nibble) : static_cast<uint8_t>((b & 0x0F) | nibble << 4);
  }
  // Offset in the pixel data of bitmap pixel (x, y) (y from the top).
  uint32_t Offset(int x, int y) const { return static_cast<uint32_t>((height - 1 - y) * 320 + x / 2); }
  void Write(const fs::path& p) const {
    std::string f(118, '\0');
    auto le32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    le32(2, static_cast<uint32_t>(118 + rows.size()));
    le32(10, 118);
    le32(14, 40);
    le32(18, static_cast<uint32_t>(width));
    le32(22, static_cast<uint32_t>(height));
    f[26] = 1;
    f[28] = static_cast<char>(bits);
    for (int y = height - 1; y >= 0; --y)
      f.append(reinterpret_cast<const char*>(&rows[static_cast<size_t>(y) * 320]), 320);
    f.resize(f.size() - cut);
    std::ofstream(p, std::ios::binary).write(f.data(), static_cast<std::streamsize>(f.size()));
  }
};

PictureIndexRecord Rec(int number, int w, int h, uint32_t offset, int mask) {
  PictureIndexRecord r{};
  r.key = static_cast<uint16_t>(number - 1);
  r.width = static_cast<uint16_t>(w);
  r.height = static_cast<uint16_t>(h);
  r.offset = offset;
  r.maskFlag = static_cast<uint16_t>(mask);
  return r;
}

void WriteIndex(const fs::path& p, const std::vector<PictureIndexRecord>& recs, size_t extra = 0) {
  std::ofstream f(p, std::ios::binary);
  for (const auto& r : recs) f.write(reinterpret_cast<const char*>(&r), sizeof r);
  for (size_t i = 0; i < extra; ++i) f.put(0x7F);
}

class PictureTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    dir_ = fs::temp_directory_path() / ("dz_picture_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    SetPictureDirectory(dir_.string());
  }
  void TearDown() override {
    SetPictureDirectory("");
    fs::remove_all(dir_);
    ScreenTest::TearDown();
  }
  // The set "art": picture 1 opaque 8 x 2 at (0, 0), picture 2 masked
  // 4 x 2 at (16, 0) with its mask at (20, 0), picture 3 unmasked 96 x 64.
  void WriteArt() {
    Bitmap b(64);
    for (int x = 0; x < 8; ++x) b.Set(x, 0, x), b.Set(x, 1, 8 + x);
    for (int x = 0; x < 4; ++x) {
      b.Set(16 + x, 0, 3);
      b.Set(16 + x, 1, 0);
      b.Set(20 + x, 0, x < 2 ? 0 : 15);
      b.Set(20 + x, 1, 15);
    }
    b.Set(100, 0, 4);
    b.Write(dir_ / "art.bmp");
    WriteIndex(dir_ / "art.idx", {Rec(1, 8, 2, b.Offset(0, 0), 0), Rec(2, 4, 2, b.Offset(16, 0), 1),
                                  Rec(3, 96, 64, b.Offset(100, 0), 0)});
  }
  fs::path dir_;
};

TEST(PictureRecordLayout, SixteenBytes) {
  uint8_t raw[16] = {0x1E, 0, 0x60, 0, 0x40, 0, 0x78, 0x56, 0x34, 0x12, 1, 0, 9, 9, 9, 9};
  PictureIndexRecord r;
  LoadRecord(r, raw);
  EXPECT_EQ(r.key, 30);
  EXPECT_EQ(r.width, 96);
  EXPECT_EQ(r.height, 64);
  EXPECT_EQ(r.offset, 0x12345678u);
  EXPECT_EQ(r.maskFlag, 1);
}

TEST_F(PictureTest, ModesOpaqueMaskedAndOr) {
  WriteArt();
  int16_t col = 2, row = 10;
  ASSERT_EQ(PutPicture(col, row, 1, "art", kPictureOpaque, 0), 0);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(At(16 + x, 10), x);
    EXPECT_EQ(At(16 + x, 11), 8 + x);
  }
  EXPECT_EQ(At(24, 10), 5);
  EXPECT_EQ(At(16, 12), 5);

  // Masked over colour 5: mask 0 replaces (3), mask 15 keeps 5 | 3 = 7... as
  // page AND mask, then OR the picture.
  col = 0, row = 50;
  ASSERT_EQ(PutPicture(col, row, 2, "art", kPictureMasked, 0), 0);
  EXPECT_EQ(At(0, 50), 3);
  EXPECT_EQ(At(1, 50), 3);
  EXPECT_EQ(At(2, 50), 5 | 3);
  EXPECT_EQ(At(0, 51), 5);
  EXPECT_EQ(At(4, 50), 5);

  // Without a mask, mode 0 ORs.
  FillBoth(8);
  col = 0, row = 0;
  ASSERT_EQ(PutPicture(col, row, 1, "art", kPictureMasked, 0), 0);
  EXPECT_EQ(At(1, 0), 9);
  EXPECT_EQ(At(1, 1), 9);
}

TEST_F(PictureTest, SizeQueryDrawsNothing) {
  WriteArt();
  auto before = Snapshot();
  int16_t col = 0, row = 0;
  ASSERT_EQ(PutPicture(col, row, 3, "art", 0, 1), 0);
  EXPECT_EQ(col, 12);
  EXPECT_EQ(row, 64);
  EXPECT_TRUE(Same(before));
}

TEST_F(PictureTest, LowShiletNumbersComeFromBabesAndNamesIgnoreCase) {
  Bitmap b(1);
  b.Set(0, 0, 9);
  b.Write(dir_ / "BABES.BMP");
  WriteIndex(dir_ / "BABES.IDX", {Rec(12, 2, 1, 0, 0)});
  Bitmap s(1);
  s.Set(0, 0, 6);
  s.Write(dir_ / "SHILET.BMP");
  WriteIndex(dir_ / "SHILET.IDX", {Rec(31, 2, 1, 0, 0), Rec(12, 2, 1, 0, 0)});
  int16_t col = 0, row = 0;
  ASSERT_EQ(PutPicture(col, row, 12, "shilet", 1, 0), 0);
  EXPECT_EQ(At(0, 0), 9);
  ASSERT_EQ(PutPicture(col, row, 31, "shilet", 1, 0), 0);
  EXPECT_EQ(At(0, 0), 6);
  EXPECT_EQ(PutPicture(col, row, 30, "shilet", 1, 0), -1);  // not in babes
}

TEST_F(PictureTest, InvalidModeWarnsOnceAndDrawsMasked) {
  WriteArt();
  ScriptedHost host;
  int16_t col = 0, row = 50;
  ASSERT_EQ(PutPicture(col, row, 2, "art", 2, 0), 0);
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_EQ(host.messageBoxes[0].text, "Wboxput:line 90:command not valid!");
  EXPECT_EQ(host.messageBoxes[0].caption, "Warning");
  EXPECT_EQ(At(2, 50), 5 | 3);
}

struct RefusalCase {
  const char* name;
  PictureIndexRecord rec;
  int column, row;
};

TEST_F(PictureTest, RecordsThatDoNotFitAreRefused) {
  Bitmap b(10);
  b.Write(dir_ / "bad.bmp");
  const uint32_t top = b.Offset(0, 0);  // the top row of the bitmap
  const RefusalCase cases[] = {
      {"height over 400", Rec(1, 8, 401, top, 0), 0, 0},
      {"height 0", Rec(1, 8, 0, top, 0), 0, 0},
      {"width 0", Rec(1, 0, 2, top, 0), 0, 0},
      {"width over 640", Rec(1, 642, 1, top, 0), 0, 0},
      {"rows below the bitmap", Rec(1, 8, 11, top, 0), 0, 0},
      {"row past its bitmap row", Rec(1, 8, 1, top + 317, 0), 0, 0},
      {"mask past the bitmap row", Rec(1, 200, 1, top + 130, 1), 0, 0},
      {"masked wider than 320", Rec(1, 322, 1, top, 1), 0, 0},
      {"offset past the data", Rec(1, 8, 1, 10 * 320 + 4, 0), 0, 0},
      {"right of the page", Rec(1, 32, 1, top, 0), 77, 0},
      {"below the page", Rec(1, 8, 8, top, 0), 0, 395},
      {"left of the page", Rec(1, 8, 1, top, 0), -1, 0},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteIndex(dir_ / "bad.idx", {c.rec});
    auto before = Snapshot();
    int16_t col = static_cast<int16_t>(c.column), row = static_cast<int16_t>(c.row);
    EXPECT_EQ(PutPicture(col, row, 1, "bad", 1, 0), -1);
    EXPECT_TRUE(Same(before));
  }
  // The same record that fits is drawn.
  WriteIndex(dir_ / "bad.idx", {Rec(1, 8, 10, top, 0)});
  int16_t col = 0, row = 0;
  EXPECT_EQ(PutPicture(col, row, 1, "bad", 1, 0), 0);
}

TEST_F(PictureTest, ShortOrInconsistentFilesAreRefused) {
  auto tryDraw = [&]() {
    int16_t col = 0, row = 0;
    return PutPicture(col, row, 1, "f", 1, 0);
  };
  auto before = Snapshot();
  EXPECT_EQ(tryDraw(), -1);  // no files at all
  Bitmap b(4);
  b.Write(dir_ / "f.bmp");
  WriteIndex(dir_ / "f.idx", {}, 15);  // a partial record only
  EXPECT_EQ(tryDraw(), -1);
  WriteIndex(dir_ / "f.idx", {Rec(2, 8, 1, 0, 0)}, 8);  // missing key, then a short record
  EXPECT_EQ(tryDraw(), -1);
  WriteIndex(dir_ / "f.idx", {Rec(1, 8, 4, b.Offset(0, 0), 0)});
  EXPECT_EQ(tryDraw(), 0);
  before = Snapshot();
  Bitmap cut(4);
  cut.cut = 100;  // the pixel data is shorter than the header says
  cut.Write(dir_ / "f.bmp");
  EXPECT_EQ(tryDraw(), -1);
  Bitmap narrow(4);
  narrow.width = 320;
  narrow.Write(dir_ / "f.bmp");
  EXPECT_EQ(tryDraw(), -1);
  Bitmap deep(4);
  deep.bits = 8;
  deep.Write(dir_ / "f.bmp");
  EXPECT_EQ(tryDraw(), -1);
  std::ofstream(dir_ / "f.bmp", std::ios::binary) << "BM";
  EXPECT_EQ(tryDraw(), -1);
  EXPECT_TRUE(Same(before));
}

// A set stays in memory between draws; a file changed in place, replaced,
// removed, or a new directory is seen by the next draw.
TEST_F(PictureTest, KeptSetsFollowTheirFiles) {
  auto draw = [&](int n = 1) {
    int16_t col = 0, row = 0;
    return PutPicture(col, row, n, "k", kPictureOpaque, 0);
  };
  auto bitmapOf = [](int colour) {
    Bitmap b(2);
    for (int x = 0; x < 8; ++x) b.Set(x, 0, colour), b.Set(x, 1, colour);
    return b;
  };
  bitmapOf(3).Write(dir_ / "k.bmp");
  WriteIndex(dir_ / "k.idx", {Rec(1, 8, 2, 320, 0)});
  ASSERT_EQ(draw(), 0);
  EXPECT_EQ(At(0, 0), 3);
  ASSERT_EQ(draw(), 0);  // from the kept set
  EXPECT_EQ(At(7, 1), 3);
  ASSERT_EQ(PictureSets().sets.size(), 1u);

  // Rewritten in place with the same size: new pixels.
  bitmapOf(9).Write(dir_ / "k.bmp");
  ASSERT_EQ(draw(), 0);
  EXPECT_EQ(At(0, 0), 9);
  // Replaced by another file under the name: its pixels.
  bitmapOf(4).Write(dir_ / "k.new");
  fs::rename(dir_ / "k.new", dir_ / "k.bmp");
  ASSERT_EQ(draw(), 0);
  EXPECT_EQ(At(0, 0), 4);
  // A new index: its records.
  WriteIndex(dir_ / "k.idx", {Rec(2, 8, 2, 320, 0)});
  EXPECT_EQ(draw(1), -1);
  ASSERT_EQ(draw(2), 0);
  // Headers made invalid in place, then mended.
  Bitmap narrow = bitmapOf(5);
  narrow.width = 320;
  narrow.Write(dir_ / "k.bmp");
  EXPECT_EQ(draw(2), -1);
  bitmapOf(5).Write(dir_ / "k.bmp");
  ASSERT_EQ(draw(2), 0);
  EXPECT_EQ(At(0, 0), 5);
  // Removed: refused, as without the set.
  fs::remove(dir_ / "k.bmp");
  EXPECT_EQ(draw(2), -1);
  // Another directory with a set of the same name.
  const fs::path other = dir_ / "other";
  fs::create_directories(other);
  bitmapOf(6).Write(other / "K.BMP");
  WriteIndex(other / "k.idx", {Rec(1, 8, 2, 320, 0)});
  SetPictureDirectory(other.string());
  EXPECT_TRUE(PictureSets().sets.empty());
  ASSERT_EQ(draw(1), 0);
  EXPECT_EQ(At(0, 0), 6);
}

TEST_F(PictureTest, IndexAndBitsReaders) {
  std::string idx;
  for (auto r : {Rec(5, 1, 1, 0, 0), Rec(7, 2, 3, 4, 0)}) idx.append(reinterpret_cast<char*>(&r), 16);
  std::istringstream in(idx + "short");
  PictureIndexRecord r{};
  EXPECT_EQ(FindPictureIndexRecord(in, 6, r), 0);
  EXPECT_EQ(r.height, 3);
  EXPECT_EQ(FindPictureIndexRecord(in, 1, r), -1);

  std::string bmp(20, '\0');
  bmp[10] = 14;  // pixel data at 14
  bmp[14] = 'a';
  bmp[17] = 'd';
  std::istringstream b(bmp);
  uint8_t buf[4];
  EXPECT_EQ(ReadBmpBits(b, 0, 4, buf), 0);
  EXPECT_EQ(buf[0], 'a');
  EXPECT_EQ(buf[3], 'd');
  EXPECT_EQ(ReadBmpBits(b, 3, 4, buf), -1);  // short
}

// ---------------------------------------------------------------------------
// Frame boxes and the marker arrow

TEST_F(PictureTest, FrameBoxShapeAndColours) {
  Checker(0);
  auto before = Snapshot();
  DrawFrameBox(10, 100, 1, 7, 2);
  // Three tiles wide, 29 rows high: nothing outside changes.
  int changedOutside = 0;
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x)
      if ((x < 80 || x >= 104 || y < 100 || y >= 129) &&
          Pages().DrawPage().At(x, y) != before[ScreenPage::Offset(x, y)])
        ++changedOutside;
  EXPECT_EQ(changedOutside, 0);
  // The top border: black, white, white, black, then the box colour.
  EXPECT_EQ(At(88, 100), 0);
  EXPECT_EQ(At(88, 101), 15);
  EXPECT_EQ(At(88, 102), 15);
  EXPECT_EQ(At(88, 103), 0);
  EXPECT_EQ(At(88, 104), 2);
  // The corner outside the rounding keeps the page.
  EXPECT_EQ(Pages().DrawPage().At(80, 100), before[ScreenPage::Offset(80, 100)]);
  EXPECT_EQ(Pages().DrawPage().At(103, 128), before[ScreenPage::Offset(103, 128)]);
  // Middle rows: left edge 0x6F/0x60 gives black, white, white, black, colour.
  EXPECT_EQ(At(80, 110), 0);
  EXPECT_EQ(At(81, 110), 15);
  EXPECT_EQ(At(82, 110), 15);
  EXPECT_EQ(At(83, 110), 0);
  EXPECT_EQ(At(84, 110), 2);
  EXPECT_EQ(At(88, 110), 2);
  EXPECT_EQ(At(99, 110), 2);
  EXPECT_EQ(At(100, 110), 0);
  EXPECT_EQ(At(101, 110), 15);
  EXPECT_EQ(At(103, 110), 0);

  // Middle count 0: two tiles, 16 pixels wide.
  Checker(0);
  before = Snapshot();
  DrawFrameBox(20, 200, 0, 7, 2);
  for (int y = 200; y < 229; ++y) {
    EXPECT_EQ(Pages().DrawPage().At(159, y), before[ScreenPage::Offset(159, y)]);
    EXPECT_EQ(Pages().DrawPage().At(176, y), before[ScreenPage::Offset(176, y)]);
  }
  EXPECT_EQ(At(167, 210), 2);  // the left edge's fill meets the right edge's
  EXPECT_EQ(At(168, 210), 2);
  EXPECT_EQ(At(172, 210), 0);

  DrawFrameBoxNoRefresh(0, 0, 3, 0, 9);
  EXPECT_EQ(At(20, 10), 9);  // a fill column
  EXPECT_EQ(At(20, 21), 0);  // bottom border, last row black (22 rows)
  EXPECT_EQ(PlaneBitsToColour(0x01, 0x01, 0, 9), 15);
  EXPECT_EQ(PlaneBitsToColour(0x00, 0x01, 0, 9), 9);
  EXPECT_EQ(PlaneBitsToColour(0x01, 0x00, 0, 9), 6);
  EXPECT_EQ(PlaneBitsToColour(0x00, 0x00, 0, 9), 0);
}

TEST_F(PictureTest, MarkerArrow) {
  Checker(0);
  auto before = Snapshot();
  for (int g = 0; g < 4; ++g) {
    FillBoth(5);
    PutPlaneGlyph(4, 50, g, 12);
    EXPECT_EQ(At(32 + 15, 50 + 9), 12);  // inside the arrow
    EXPECT_EQ(At(32 + 1, 50 + 9), 0);    // its outline at the tip
    EXPECT_EQ(At(32 + 0, 50 + 9), 5);    // outside
    EXPECT_EQ(At(32 + 31, 50 + 9), 5);
  }
}

}  // namespace
}  // namespace dz::test
