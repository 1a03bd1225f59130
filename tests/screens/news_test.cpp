// The news log through the scripted host, checked in the pages it draws:
// the text and the strip of each kind, the filter, the 512-entry log, the
// check of events from outside, the viewers (list, unit chooser and trace,
// filter editor) and the resource panel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "corps/gamefile_validate.h"
#include "game/game.h"
#include "platform/audio_fake.h"
#include "platform/text_convert.h"
#include "screen/input.h"
#include "screen/text.h"
#include "screens/news_fixture.h"
#include "screens/news_viewers.h"
#include "screens/resource_panel.h"
#include "shell/sound.h"

namespace dz {
namespace {

using test::NewsFixture;

// The length is passed in because the callers hold a byte count from BuildNewsText; the conversion
// works from that count and does not look for a terminating zero.
std::string Utf8(const char* cp932, size_t n) {
  std::string out;
  EXPECT_TRUE(ConvertText("UTF-8", "CP932", std::string(cp932, n), &out));
  return out;
}

// The expected texts are written in UTF-8 in this source, while the text drawing takes CP932
// bytes, so they are converted before they are drawn for comparison.
std::string Cp932(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(Utf8ToCp932(utf8, &out));
  return out;
}

// The pixels of a text line drawn on a cleared page.
std::vector<int> TextPixels(const std::function<void()>& draw) {
  // The page is cleared first so that two snapshots differ in nothing but what the callbacks drew.
  // The draw page's former content is lost.
  FillDrawPage(0);
  draw();
  return test::DrawPageSnapshot();
}

// ---------------------------------------------------------------- text

TEST_F(NewsFixture, EachKindFillsItsTemplateAtTheRightBytes) {
  // Unit 3 is right-aligned in five places. In kind 13 the number takes 5 bytes and the two
  // full-width characters after it 4, so the five full-width blanks start at byte 9; the promotion
  // stars are drawn over them. Changing the template's length moves those places.
  struct Case {
    int kind;
    const char* text;
  } cases[] = {
      {1, "    3は、占領目標に到着"},
      {2, "    3は、  を占領し、収益 120"},  // the stock of 12 reads ten times
      {3, "    3は、   57を攻撃"},
      {4, "    3は、   57から攻撃された、"},
      {5, "  を     3に、占領されました"},
      {6, "    3( 8u)は、  4 補充した"},
      {7, "    3(12u)を処分"},
      {8, "    3は、墜落"},
      {9, "敵     3(12u)を確認"},
      {10, "敵     3(12u)を見失った"},
      {11, "    3を    57に格納しました"},
      {12, "    3は、搭載部隊を降す"},
      {13, "    3は、　　　　　になった"},
      {14, ""},
  };
  for (const Case& c : cases) {
    NewsEvent e = EventOf(c.kind);
    // EventOf would leave valueA at 9 and valueB at 12. This kind prints valueB in the brackets,
    // so the 8 expected there has to be set here.
    if (c.kind == 6) {
      e.valueB = 8;
      e.valueA = 12;
    }
    char line[60];
    const int n = BuildNewsText(e, line);
    EXPECT_EQ(Utf8(line, static_cast<size_t>(n)), c.text) << "kind " << c.kind;
  }
  // A capture with no stock paid out has the other template.
  NewsEvent e = EventOf(2);
  e.valueA = 0;
  char line[60];
  EXPECT_EQ(Utf8(line, static_cast<size_t>(BuildNewsText(e, line))), "    3は、  を占領しました");
}

TEST_F(NewsFixture, TimeAndPositionAreRightAlignedWithBlanks) {
  // Elapsed hour 49, minute 5: day 3, hour 1; column 7, row 12.
  const NewsEvent e = EventOf(8, 7, 12);
  const struct {
    int part;
    const char* text;
  } cases[] = {{kNewsPartTime, "  3/ 1: 5"}, {kNewsPartPosition, "X 7,Y12"}};
  for (const auto& c : cases) {
    // FormatNewsEvent draws its text instead of returning it, so the same bytes are drawn by
    // DrawTextAt at the same place in bold colour 15 and the whole pages are compared. A shift by
    // one column, another style or another colour fails as well as a wrong digit.
    const std::vector<int> drawn = TextPixels([&] { FormatNewsEvent(2, 40, e, c.part); });
    const std::string bytes = Cp932(c.text);
    const std::vector<int> wanted = TextPixels([&] { DrawTextAt(2, 40, bytes.c_str(), kTextBold, 15); });
    EXPECT_TRUE(drawn == wanted) << c.text;
  }
}

TEST_F(NewsFixture, APromotionAboveFiveShowsFiveStars) {
  NewsEvent e = EventOf(13);
  e.valueA = 7;
  FillDrawPage(0);
  FormatNewsEvent(3, 100, e, kNewsPartText);
  // Star i at column 3 + 9 + 2i: colours 3 and 11 at the first five places only.
  for (int i = 0; i < 6; ++i) {
    // A text column is 8 pixels wide and a star takes two, so star 0 covers x 96 to 111. The sixth
    // place, from x 176, is where the text after the stars goes on, so it is tested for the two
    // star colours and not for being empty.
    const int x0 = 8 * (3 + 9 + 2 * i);
    const auto seen = test::ColoursIn(x0, 100, x0 + 16, 116);
    EXPECT_EQ(seen.count(11) + seen.count(3) > 0, i < 5) << "star " << i;
  }
}

// ---------------------------------------------------------------- strip

TEST_F(NewsFixture, TheStripOfEachKindShowsItsTextAndIconsAndLeavesThePageAsItWas) {
  // The index is the kind itself, with place 0 unused. The true places, 3, 4 and 11, are the kinds
  // for which EventOf fills in unit 57 as the second unit; the two lists must change together.
  const bool twoUnits[14] = {false, false, false, true, true, false, false, false,
                             false, false, false, true, false, false};
  for (int kind = 1; kind <= kNewsKindMax; ++kind) {
    // The page gets tiles of 16 by 10 pixels in colours 9 and 10. A pattern shows a restore that
    // is shifted or incomplete, which a plain page could hide, and neither colour is one that the
    // frame, text and icon checks look for.
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; ++x) WritePixel(x, y, 9 + (x / 16 + y / 10) % 2);
    const std::vector<int> before = test::DrawPageSnapshot();
    // With false the event is stored without its own pop-up, so the test can open the strip itself
    // and look at the draw page while it is still up.
    const int entry = AddNewsEvent(EventOf(kind), false);
    ASSERT_GE(entry, 0) << kind;
    ASSERT_TRUE(OpenNewsStrip(entry));
    // Frame: outlines 0, 15, 0, 5 from the outside in, a black field.
    EXPECT_EQ(ReadPixel(32, 358), 0);
    EXPECT_EQ(ReadPixel(33, 359), 15);
    EXPECT_EQ(ReadPixel(300, 360), 0);
    EXPECT_EQ(ReadPixel(35, 370), 5);
    EXPECT_EQ(ReadPixel(610, 362), 0);
    // The shadow darkened the page to the right of and under the frame.
    {
      // The band below the frame is 568 by 9 pixels, 5112 in all, and more than 1000 of them must
      // differ from the pattern. The limit leaves room for shadow pixels that keep their colour.
      const std::vector<int> now = test::DrawPageSnapshot();
      int darker = 0;
      for (int y = 389; y < 398; ++y)
        for (int x = 48; x < 616; ++x) darker += now[y * 640 + x] != before[y * 640 + x];
      EXPECT_GT(darker, 1000) << kind;
    }
    // Time, position and text in white; the first unit's icon in army 1's
    // colour, a second unit's in army 2's.
    EXPECT_GT(test::CountColour(40, 365, 600, 381, 15), 200) << kind;
    // The icons come from the game folder's catalogues. Without DZ_GAME_DIR the flag stays false
    // and the icon checks are skipped, while the frame, text and restore checks still run.
    if (catalogues && kind != 12 && kind != 8 && kind != 13 && kind != 1 && kind != 7 && kind != 2) {
      EXPECT_GT(test::CountColour(40, 365, 600, 381, 1), 0) << "army 1 icon, kind " << kind;
    }
    if (catalogues && twoUnits[kind]) {
      EXPECT_GT(test::CountColour(40, 365, 600, 381, 2), 0) << "army 2 icon, kind " << kind;
    }
    test::MaybeWritePng(Pages().DrawPage(), "news_strip_kind" + std::to_string(kind) + ".png");
    // Closing takes the entry that was opened. The page must come back pixel for pixel, and the
    // backing store must be empty again, or saved areas would pile up from one strip to the next.
    CloseNewsStrip(entry);
    EXPECT_TRUE(test::DrawPageSnapshot() == before) << "kind " << kind;
    EXPECT_EQ(BackingStore().Used(), 0u);
  }
}

TEST_F(NewsFixture, APostedEventPopsUpWithTheNewsSoundAndPausesThenRestores) {
  FakeAudioDevice audio;
  GameSettings settings{};
  settings.devices = 0x07;
  settings.options = kOptionSoundEffects;
  Sound().device = &audio;
  Sound().settings = &settings;
  CreateSoundPlayer();
  FillDrawPage(4);
  const std::vector<int> before = test::DrawPageSnapshot();
  const int64_t start = host.NowMs();
  // The form that takes unit indices opens the strip, waits and closes it before it returns. The
  // strip can therefore be seen afterwards only in the pages the host kept, and the pause only in
  // the host's clock.
  const int entry = AddNewsEvent(kNewsLost, 3, -1, 20, 20, 12, 0, 0, 0);
  EXPECT_EQ(entry, 0);
  ASSERT_NE(audio.OpenStream(AudioStreamKind::Wave), nullptr);
  EXPECT_NE(audio.OpenStream(AudioStreamKind::Wave)->file.find("NEWS.WAV"), std::string::npos);
  EXPECT_GE(host.NowMs() - start, 1000) << "the strip stays up for the message pause";
  bool stripShown = false;
  // The page was filled with colour 4, so colour 5 at this point of the inner frame can come only
  // from the strip. All kept pages are searched, since the last one may already be the restored
  // page.
  for (const ScreenPage& p : host.shown) stripShown |= host.ColourAt(p, 35, 370) == 5;
  EXPECT_TRUE(stripShown);
  EXPECT_TRUE(test::DrawPageSnapshot() == before);
  // The stored event: clock, unit type, no second unit.
  const NewsEvent& e = log()->events[0];
  EXPECT_EQ(e.hours.get(), 49);
  EXPECT_EQ(e.minute, 5);
  EXPECT_EQ(e.unitType, world().unit(3).typeIndex);
  EXPECT_EQ(e.valueB, 12);
  EXPECT_EQ(e.otherUnit, kNewsNoUnit);
  EXPECT_EQ(e.otherType, 0);
  // The device and the settings are locals whose addresses were given to Sound(), so the reset
  // must come before they go out of scope.
  Sound().Reset();
}

TEST_F(NewsFixture, NoPopUpBitAndHiddenKindsAreLoggedButNotShown) {
  // Bit kind - 1 of the filter hides a kind: kind 3, for example, is bit 2, value 4. A set bit
  // means hidden, so a filter of 0 shows every kind.
  filter() = 1u << (kNewsEnemySeen - 1);
  const struct {
    int kind;
    bool shown;
  } cases[] = {{kNewsLost | kNewsNoPopUp, false}, {kNewsEnemySeen, false}, {kNewsEnemyGone, true}};
  int entry = 0;
  for (const auto& c : cases) {
    host.shown.clear();
    const int64_t start = host.NowMs();
    EXPECT_EQ(AddNewsEvent(c.kind, 3, -1, 5, 5, 10, 0, 0, 0), entry) << c.kind;
    // The no-pop-up flag lies above the low byte and is dropped on storing, so the log holds the
    // bare kind.
    EXPECT_EQ(log()->events[entry].kind, c.kind & 0xFF);
    // Whether the strip was shown is read from the time passed: a shown event holds the game for
    // at least 1000 ms, a hidden one returns sooner.
    EXPECT_EQ(host.NowMs() - start >= 1000, c.shown) << c.kind;
    ++entry;
  }
  // The hidden kind is not listed either.
  NewsList list;
  // The list holds log entries, not events, and ends with -1. Entry 0 is listed although it had no
  // pop-up, because that flag affects the pop-up alone; entry 1 is left out by the filter.
  ASSERT_EQ(ListShownNews(filter(), list), 2);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 2);
  EXPECT_EQ(list[2], -1);
}

// ---------------------------------------------------------------- log

TEST_F(NewsFixture, The513thEventDropsTheOldestAndTakesEntry511) {
  // Column i % 64 and row i / 64 give each of the 512 events its own hex, so an entry can be
  // recognised after the log shifts. Entry 511, for example, lies at column 63, row 7.
  for (int i = 0; i < kNewsLogEvents; ++i)
    ASSERT_EQ(AddNewsEvent(kNewsLost | kNewsNoPopUp, i % 40, -1, i % 64, i / 64, i % 16, 0, 0, 0), i);
  EXPECT_EQ(NewsEventCount(), 512);
  // This must be a copy: adding the next event moves the entries down by one, and the old entry 1
  // is then expected at entry 0. In the same way the old entry 511, with x 63, is looked for at
  // 510.
  NewsEvent second = log()->events[1];
  EXPECT_EQ(AddNewsEvent(kNewsEnemySeen | kNewsNoPopUp, 57, -1, 33, 44, 3, 0, 0, 0), 511);
  EXPECT_EQ(NewsEventCount(), 512);
  EXPECT_EQ(std::memcmp(&log()->events[0], &second, sizeof second), 0);
  EXPECT_EQ(log()->events[511].kind, kNewsEnemySeen);
  EXPECT_EQ(log()->events[511].x, 33);
  EXPECT_EQ(log()->events[510].x, 511 % 64);
}

TEST_F(NewsFixture, EventsFromOutsideAreCheckedBeforeTheyAreStored) {
  // Each case changes a valid event in one respect, so a refusal points to that field. The limit
  // of valueB depends on the kind: up to 16 for kind 1 and up to 63 for kind 2, while 200 is
  // refused for kind 5 and taken for kind 8.
  struct Case {
    const char* what;
    std::function<void(NewsEvent&)> change;
    bool valid;
  } cases[] = {
      {"a good event", [](NewsEvent&) {}, true},
      {"free entry", [](NewsEvent& e) { e.kind = 0; }, false},
      {"kind 14", [](NewsEvent& e) { e.kind = 14; }, false},
      {"unit 200", [](NewsEvent& e) { e.unit = 200; }, false},
      {"unit 255", [](NewsEvent& e) { e.unit = 255; }, false},
      {"second unit 199", [](NewsEvent& e) { e.otherUnit = 199; }, true},
      {"second unit 200", [](NewsEvent& e) { e.otherUnit = 200; }, false},
      {"second unit 254", [](NewsEvent& e) { e.otherUnit = 254; }, false},
      {"unit type 59", [](NewsEvent& e) { e.unitType = 59; }, true},
      {"unit type 60", [](NewsEvent& e) { e.unitType = 60; }, false},
      {"second type 200", [](NewsEvent& e) { e.otherType = 200; }, false},
      {"x -1", [](NewsEvent& e) { e.x = -1; }, false},
      {"x 64", [](NewsEvent& e) { e.x = 64; }, false},
      {"y 127", [](NewsEvent& e) { e.y = 127; }, false},
      {"y 63", [](NewsEvent& e) { e.y = 63; }, true},
      {"order 16", [](NewsEvent& e) { e.kind = 1; e.valueB = 16; }, true},
      {"order 17", [](NewsEvent& e) { e.kind = 1; e.valueB = 17; }, false},
      {"order 255", [](NewsEvent& e) { e.kind = 1; e.valueB = 255; }, false},
      {"terrain 63", [](NewsEvent& e) { e.kind = 2; e.valueB = 63; }, true},
      {"terrain 64 captured", [](NewsEvent& e) { e.kind = 2; e.valueB = 64; }, false},
      {"terrain 200 lost", [](NewsEvent& e) { e.kind = 5; e.valueB = 200; }, false},
      {"members 200 of a loss", [](NewsEvent& e) { e.kind = 8; e.valueB = 200; }, true},
  };
  for (const Case& c : cases) {
    std::memset(log(), 0, sizeof(NewsLogRecords));
    NewsEvent e = EventOf(kNewsEnemySeen);
    c.change(e);
    EXPECT_EQ(IsValidNewsEvent(e), c.valid) << c.what;
    // Stored through the news log's entry for whole events...
    EXPECT_EQ(AddNewsEvent(e, false), c.valid ? 0 : -1) << c.what;
    EXPECT_EQ(NewsEventCount(), c.valid ? 1 : 0) << c.what;
    // ...and in a log as a save brings it, after good events.
    uint8_t bytes[kNewsLogBytes] = {};
    const NewsEvent good = EventOf(kNewsLost);
    std::memcpy(bytes, &good, sizeof good);
    std::memcpy(bytes + sizeof good, &e, sizeof e);
    // Kind 0 is the one case where the two ways differ. As an event to add it is refused, but in a
    // saved log it marks the end, so the log before it is still valid.
    EXPECT_EQ(ValidateNewsEvents(bytes), c.valid || e.kind == 0) << c.what;
  }
  // After the first free entry nothing is looked at.
  uint8_t bytes[kNewsLogBytes] = {};
  // Entry 0 is already free, so the check stops there and does not reach the 0xEE bytes in entry
  // 2, which would fail as an event.
  std::memset(bytes + 2 * sizeof(NewsEvent), 0xEE, sizeof(NewsEvent));
  EXPECT_TRUE(ValidateNewsEvents(bytes));
}

// The posting entry that takes unit indices: each index inside the table
// (0 to 199; -1 for no second unit) is taken with its unit's type and the
// values in their fields, one past it is refused.
TEST_F(NewsFixture, PostedEventsTakeTheUnitIndicesOfTheTableAndTheirValues) {
  struct Case {
    int unit, other;
    bool taken;
  } cases[] = {
      {3, 57, true}, {199, 0, true}, {0, 199, true}, {3, -1, true},
      {200, 57, false}, {-1, 57, false}, {3, 200, false}, {3, -2, false},
  };
  // The fixture does not set up units 199 and 0. Types other than 0 make sure that a type which
  // was not copied is noticed.
  world().unit(199).typeIndex = 6;
  world().unit(0).typeIndex = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "units " << c.unit << ", " << c.other);
    std::memset(log(), 0, sizeof(NewsLogRecords));
    // The four values after the position go to valueB, otherValueB, valueA and otherValueA, in
    // that order. Four different numbers show a swap of any two.
    const int r = AddNewsEvent(kNewsAttacked | kNewsNoPopUp, c.unit, c.other, 8, 9, 11, 12, 13, 14);
    EXPECT_EQ(r >= 0, c.taken);
    EXPECT_EQ(NewsEventCount(), c.taken ? 1 : 0);
    if (!c.taken) continue;
    const NewsEvent& e = log()->events[0];
    EXPECT_EQ(e.kind, kNewsAttacked);
    EXPECT_EQ(e.unit, c.unit);
    EXPECT_EQ(e.unitType, world().unit(c.unit).typeIndex);
    EXPECT_EQ(e.x, 8);
    EXPECT_EQ(e.y, 9);
    EXPECT_EQ(e.valueB, 11);
    EXPECT_EQ(e.valueA, 13);
    EXPECT_EQ(e.hours.get(), 49);
    EXPECT_EQ(e.minute, 5);
    // Without a second unit the 12 and 14 passed for it are dropped, so its fields are 0 and hold
    // no stale values.
    if (c.other < 0) {
      EXPECT_EQ(e.otherUnit, kNewsNoUnit);
      EXPECT_EQ(e.otherType, 0);
      EXPECT_EQ(e.otherValueA, 0);
      EXPECT_EQ(e.otherValueB, 0);
    } else {
      EXPECT_EQ(e.otherUnit, c.other);
      EXPECT_EQ(e.otherType, world().unit(c.other).typeIndex);
      EXPECT_EQ(e.otherValueB, 12);
      EXPECT_EQ(e.otherValueA, 14);
    }
  }
}

// ---------------------------------------------------------------- the game's wiring

TEST_F(NewsFixture, TheWorldsNewsAndTheShellsFilterReachTheLog) {
  // This entry has a single value, and the kind decides its field. A loss stores the 11 in valueB;
  // a promotion stores the 3 in valueA and takes valueB from the unit's members, 12 in the
  // fixture.
  world().services->AddNews(kNewsLost | kNewsNoPopUp, 3, 8, 9, 11);
  world().services->AddNews(kNewsPromoted | kNewsNoPopUp, 4, 10, 10, 3);
  ASSERT_EQ(NewsEventCount(), 2);
  EXPECT_EQ(log()->events[0].kind, kNewsLost);
  EXPECT_EQ(log()->events[0].valueB, 11);
  EXPECT_EQ(log()->events[0].x, 8);
  EXPECT_EQ(log()->events[1].valueA, 3) << "the new grade";
  EXPECT_EQ(log()->events[1].valueB, 12) << "the unit's members";

  ShellUpcalls& up = GamePart().upcalls;
  up.SetNewsFilter(0x155);
  EXPECT_EQ(filter(), 0x155);
  filter() = 0x22;
  EXPECT_EQ(up.CurrentNewsFilter(), 0x22);
  ResetGameState();
  EXPECT_EQ(filter(), 0x22) << "the filter lives while the program runs";
}

// The line buffer's writers: what ends at the line's last byte (58) is
// written, nothing reaches byte 59 or starts before the buffer.
TEST(NewsLine, WritesEndingAtTheLastByteAreKeptAndNothingPassesIt) {
  // A number is written whole or not at all: its last byte, at + places - 1, must not pass 58. At
  // 57 in 2 places it ends at 58 and is written; at 58 in 2 places it would end at 59 and is left
  // out.
  struct Case {
    int at, places;
    bool written;
  } numbers[] = {
      {0, 3, true}, {57, 2, true}, {56, 3, true}, {58, 2, false}, {59, 1, false}, {-1, 2, false},
  };
  for (const Case& c : numbers) {
    SCOPED_TRACE(testing::Message() << "number at " << c.at << " in " << c.places);
    // The buffer is longer than the line and filled with dots, so a write outside the expected
    // bytes changes a dot and shows in the comparison.
    char line[64];
    std::memset(line, '.', sizeof line);
    PutNewsNumber(line + 1, c.at, c.places, 7);  // line[0] guards byte -1
    std::string expected(64, '.');
    if (c.written) expected.replace(static_cast<size_t>(1 + c.at), static_cast<size_t>(c.places), std::string(c.places - 1, ' ') + "7");
    EXPECT_EQ(std::string(line, 64), expected);
  }
  // Text is cut at the end of the line, unlike a number. At 55 there is room for 59 - 55 = 4
  // bytes, so ABCD is kept. A start before the buffer writes nothing, not even the part that would
  // fall inside.
  struct TextCase {
    int at;
    int kept;  // bytes of "ABCDEF" written
  } texts[] = {{0, 6}, {53, 6}, {55, 4}, {58, 1}, {59, 0}, {-2, 0}};
  for (const TextCase& c : texts) {
    SCOPED_TRACE(testing::Message() << "text at " << c.at);
    char line[64];
    std::memset(line, '.', sizeof line);
    PutNewsText(line + 2, c.at, "ABCDEF", 6);
    std::string expected(64, '.');
    if (c.kept > 0) expected.replace(static_cast<size_t>(2 + c.at), static_cast<size_t>(c.kept), std::string("ABCDEF", c.kept));
    EXPECT_EQ(std::string(line, 64), expected);
  }
}

// ---------------------------------------------------------------- viewers

class NewsViewerTest : public NewsFixture {
 protected:
  // n events of the own unit 3 and the enemy 57 at distinct hexes.
  void PostEvents(int n) {
    // Kind, unit, minute and hex change with i, so that list lines look different and a page that
    // is off by one line can be told apart. Rows run as 3 + i / 2 and must stay below 64, which
    // limits n to 122.
    for (int i = 0; i < n; ++i) {
      NewsEvent e = EventOf(i % 2 ? kNewsEnemySeen : kNewsLost, 2 + i % 60, 3 + i / 2);
      e.unit = static_cast<uint8_t>(i % 3 == 0 ? 57 : 3);
      e.minute = static_cast<uint8_t>(i);
      ASSERT_GE(AddNewsEvent(e, false), 0);
    }
  }
  // Keys from the next polls on, three polls apart.
  void Keys(std::initializer_list<HostKey> keys, int gap = 3) {
    int poll = host.polls + 2;
    for (HostKey k : keys) host.AtPoll(poll += gap).Key(k);
  }
  // Page 1's list lines as drawn now, and as DrawNewsListPage(first) draws them.
  static std::vector<int> ListLines() {
    // The area starts right of the scroll bar and below the top 20 rows, so the comparison covers
    // the list lines alone. It reads the current draw page, so page 1 must be selected first.
    std::vector<int> v;
    for (int y = 20; y < 400; ++y)
      for (int x = 24; x < 640; ++x) v.push_back(ReadPixel(x, y));
    return v;
  }
  std::vector<int> ListLinesAt(int first, const NewsList& list) {
    // This draws over the current draw page, so lines left there by a viewer must be read before
    // it is called.
    DrawNewsListPage(first, list);
    return ListLines();
  }
};

TEST_F(NewsViewerTest, TheListScrollsByTenUpToTheLastPage) {
  // Clicks at page points: the arrows of the scroll bar.
  const std::pair<int, int> up{8, 20}, down{8, 380};
  // Keys and arrow clicks both move by ten lines, kept between 0 and the last page, which starts
  // 20 lines before the end: 45 - 20 = 25. Three clicks down go 10, 20, 25, and one up from there
  // gives 15, not 20.
  struct Case {
    int events;
    std::vector<HostKey> keys;
    std::vector<std::pair<int, int>> clicks;
    int first;
  } cases[] = {
      {5, {HostKey::Down, HostKey::Down}, {}, 0},
      {45, {HostKey::Down}, {}, 10},
      {45, {HostKey::Down, HostKey::Down, HostKey::Down, HostKey::Down}, {}, 25},
      {45, {HostKey::Down, HostKey::Down, HostKey::Up}, {}, 10},
      {45, {}, {down, down}, 20},
      {45, {}, {down, down, down, up}, 15},
      {5, {}, {down}, 0},
  };
  for (const Case& c : cases) {
    std::memset(log(), 0, sizeof(NewsLogRecords));
    PostEvents(c.events);
    // Input is scheduled by absolute poll number, and the host keeps counting from case to case,
    // so each case starts from the present count. All input must be queued before the viewer runs,
    // with the Escape that ends it last.
    int poll = host.polls + 2;
    for (HostKey k : c.keys) host.AtPoll(poll += 3).Key(k);
    for (const auto& [x, y] : c.clicks) host.AtPoll(poll += 6).Click(0, x, y);
    host.AtPoll(poll + 3).Key(HostKey::Escape);
    RunNewsLogViewer();
    EXPECT_EQ(Pages().shownPageIndex, 0);
    EXPECT_EQ(ClickZones().ZoneHighlightColour, 7);
    // The viewer leaves its list on page 1. That page is selected to read it, and page 0 is
    // selected again below so that the next case starts as this one did.
    SetDrawPage(1);
    const std::vector<int> shown = ListLines();
    NewsList list;
    const int n = ListShownNews(filter(), list);
    EXPECT_EQ(n, c.events);
    EXPECT_TRUE(shown == ListLinesAt(c.first, list)) << c.events << " events, first " << c.first;
    if (c.first > 0) {
      // The list must also differ from the one starting a line earlier. Otherwise the match above
      // could hold for pages that all look the same.
      EXPECT_FALSE(shown == ListLinesAt(c.first - 1, list));
    }
    if (c.events == 45 && c.first == 25) test::MaybeWritePng(Pages().DrawPage(), "news_list.png");
    SetDrawPage(0);
  }
  EXPECT_EQ(LastNewsListFirst(5), 0);
  EXPECT_EQ(LastNewsListFirst(45), 25);
}

TEST_F(NewsViewerTest, AnEmptyLogSaysSo) {
  host.AtPoll(host.polls + 5).Click(0, 300, 200);
  RunNewsLogViewer();
  bool boxShown = false;
  for (const ScreenPage& p : host.shown) boxShown |= host.ColourAt(p, 320, 200) != 0;
  EXPECT_TRUE(boxShown);
}

TEST_F(NewsViewerTest, TheFilterFlipsKindsAndTheLastRowSetsOrClearsThemAll) {
  FillDrawPage(0);
  const std::vector<int> before = test::DrawPageSnapshot();
  // Row k of the box spans y 66 + 20 k; the pointer chooses.
  const int rows[] = {13, 13, 0, 2};  // all hidden, all shown, kind 1, kind 3
  int poll = host.polls + 2;
  for (int r : rows) {
    host.AtPoll(poll += 12).MoveTo(250, 75 + 20 * r);
    host.AtPoll(poll += 4).Click(0, 250, 75 + 20 * r);
  }
  host.AtPoll(poll + 12).Key(HostKey::Escape);
  // Starting with one kind hidden, the first click on row 13 hides all and the second shows all,
  // leaving 0. Rows 0 and 2 then set bits 0 and 2, so 1 + 4 = 5 remains and nothing of the
  // starting mask.
  filter() = 0x40;
  RunNewsFilterChooser();
  EXPECT_EQ(filter(), 0x0005);
  EXPECT_TRUE(test::DrawPageSnapshot() == before);
  EXPECT_EQ(BackingStore().Used(), 0u);
  ASSERT_FALSE(host.shown.empty());
  // The last page before closing shows the two hidden rows' state text.
  test::MaybeWritePng(host.shown[host.shown.size() >= 2 ? host.shown.size() - 2 : 0], "news_filter.png");
}

TEST_F(NewsViewerTest, ShiftAsTheListClosesEditsTheViewersOwnMask) {
  PostEvents(3);
  filter() = 0;
  // Esc closes the list with Shift held; the filter hides kind 8; Esc
  // closes the filter; the list again (without kind 8), Esc without Shift.
  int p = host.polls + 3;
  host.AtPoll(p).Hold(PhysicalKey::Shift, true);
  host.AtPoll(p += 3).Key(HostKey::Escape);
  host.AtPoll(p += 6).Hold(PhysicalKey::Shift, false);
  // Eight steps down end on row 7, which is kind 8: the first step takes row 0. Return then flips
  // that row.
  for (int i = 0; i < 8; ++i) host.AtPoll(p += 4).Key(HostKey::Down);
  host.AtPoll(p += 4).Key(HostKey::Return);
  host.AtPoll(p += 6).Key(HostKey::Escape);
  host.AtPoll(p += 10).Key(HostKey::Escape);
  RunNewsLogViewer();
  EXPECT_EQ(filter(), 0) << "GameDispNews is unchanged";
  SetDrawPage(1);
  NewsList list;
  // The three events are a loss, a sighting and a loss, so one is left when losses are hidden. The
  // mask is given here by hand because the viewer changed its own copy and left filter() at 0.
  EXPECT_EQ(ListShownNews(1u << (kNewsLost - 1), list), 1);
  EXPECT_TRUE(ListLines() == ListLinesAt(0, list)) << "the second list without kind 8";
  SetDrawPage(0);
}

TEST_F(NewsViewerTest, TheChooserMapsThePointerToItsCells) {
  const struct {
    int x, y, cell;
  } cases[] = {
      {28, 120, -1},  {51, 120, -1},  {75, 120, -1}, {76, 110, 0},  {99, 129, 0},  {100, 130, 21},
      {532, 120, 19}, {555, 120, 19}, {556, 120, -1}, {80, 309, 180}, {80, 310, -1}, {80, 109, -1},
  };
  // Cells are 24 by 20 pixels from (76, 110), 20 to a row in 10 rows, one for each of the 200
  // units. Point (100, 130) is column 1 of row 1, so 20 + 1 = 21. Points outside the grid, the
  // columns to its left included, give -1.
  for (const auto& c : cases) EXPECT_EQ(NewsUnitCellAt(c.x, c.y), c.cell) << c.x << "," << c.y;
}

TEST_F(NewsViewerTest, TheUnitTableTakesEachUnitsFirstType) {
  NewsEvent a = EventOf(kNewsAttacked);  // unit 3 type 4, unit 57 type 2
  NewsEvent b = EventOf(kNewsLost);
  b.unit = 57;
  b.unitType = 9;
  ASSERT_GE(AddNewsEvent(a, false), 0);
  ASSERT_GE(AddNewsEvent(b, false), 0);
  // An entry after the first free one is never looked at.
  log()->events[5] = EventOf(kNewsLost);
  log()->events[5].unit = 120;
  uint8_t table[200];
  // The table stores the type plus one, so that 0 can mean a unit without news: type 4 becomes 5.
  // Unit 57 is first met as the second unit with type 2, giving 3, and the later event with type 9
  // does not replace it.
  BuildNewsUnitTable(table);
  EXPECT_EQ(table[3], 5);
  EXPECT_EQ(table[57], 3);
  EXPECT_EQ(table[120], 0);
  int used = 0;
  for (uint8_t t : table) used += t != 0;
  EXPECT_EQ(used, 2);
}

// A unit's news are the events it took part in on either side: those it
// caused and those where it is the other party (the attacks it suffered).
TEST_F(NewsViewerTest, ByUnitListsTheEventsOfEitherParty) {
  NewsEvent byOwn = EventOf(kNewsAttacked);  // 3 attacks 57
  NewsEvent lost = EventOf(kNewsLost);
  lost.unit = 57;
  NewsEvent seen = EventOf(kNewsEnemySeen);  // 3 alone
  NewsEvent byEnemy = EventOf(kNewsAttacked);  // 57 attacks 3
  byEnemy.unit = 57;
  byEnemy.otherUnit = 3;
  NewsEvent boarded = EventOf(kNewsBoarded);  // 3 into carrier 120
  boarded.otherUnit = 120;
  for (const NewsEvent& e : {byOwn, lost, seen, byEnemy, boarded}) ASSERT_GE(AddNewsEvent(e, false), 0);
  struct Case {
    int unit;
    std::vector<int> entries;
  } cases[] = {
      {3, {0, 2, 3, 4}},
      {57, {0, 1, 3}},
      {120, {4}},
      {4, {}},
  };
  for (const Case& c : cases) {
    NewsList list;
    const int n = ListUnitNews(c.unit, list);
    ASSERT_EQ(n, static_cast<int>(c.entries.size())) << "unit " << c.unit;
    for (int i = 0; i < n; ++i) EXPECT_EQ(list[static_cast<size_t>(i)], c.entries[static_cast<size_t>(i)]) << "unit " << c.unit;
    // The end mark follows the last entry even when nothing was found, so for unit 4 it stands in
    // the first place.
    EXPECT_EQ(list[static_cast<size_t>(n)], -1);
  }
}

TEST_F(NewsViewerTest, ByUnitWithShiftTracesThePathOnTheOverview) {
  const int hexes[3][2] = {{5, 5}, {10, 6}, {20, 15}};
  for (const auto& h : hexes) {
    NewsEvent e = EventOf(kNewsLost, h[0], h[1]);
    ASSERT_GE(AddNewsEvent(e, false), 0);
  }
  NewsEvent other = EventOf(kNewsEnemySeen, 40, 40);
  other.unit = 57;
  ASSERT_GE(AddNewsEvent(other, false), 0);
  // The background uses colours 8 and 9, so that white pixels found later belong to what the
  // viewer drew.
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) WritePixel(x, y, (x / 32 + y / 20) % 2 ? 8 : 9);
  const std::vector<int> before = test::DrawPageSnapshot();
  // Unit 3's cell: column 10 + 9, row 112. Shift held: the trace; a click
  // ends it; Esc ends the chooser.
  int p = host.polls + 4;
  host.AtPoll(p).Hold(PhysicalKey::Shift, true);
  // The click falls in column (160 - 76) / 24 = 3 of the first row, which is unit 3. Shift must
  // still be held at this poll, as it selects the trace.
  host.AtPoll(p += 3).Click(0, 160, 120);
  host.AtPoll(p += 20).Click(0, 300, 300);
  host.AtPoll(p += 10).Hold(PhysicalKey::Shift, false);
  host.AtPoll(p += 5).Key(HostKey::Escape);
  RunUnitNewsViewer();
  EXPECT_TRUE(test::DrawPageSnapshot() == before);
  EXPECT_EQ(BackingStore().Used(), 0u);

  // A shown page with the trace: each point's outline and the lines between.
  auto point = [](int x, int y) { return std::pair<int, int>{118 + 5 * x + (y & 1 ? 3 : 0), 88 + 4 * y}; };
  // The trace page is known by white at one point and no white at another, and the last such page
  // is taken. The pointer leads into host.shown, so no further page may be presented while it is
  // in use.
  const ScreenPage* trace = nullptr;
  for (const ScreenPage& pg : host.shown)
    if (host.ColourAt(pg, 112, 200) == 15 && host.ColourAt(pg, 200, 90) != 15) trace = &pg;
  ASSERT_NE(trace, nullptr);
  for (const auto& h : hexes) {
    // Odd rows are shifted by 3 pixels. Hex (5, 5) gives 118 + 25 + 3 = 146 and 88 + 20 = 108, so
    // its outline is looked for at (145, 107) and (147, 109).
    const auto [px, py] = point(h[0], h[1]);
    EXPECT_EQ(host.ColourAt(*trace, px - 1, py - 1), 15) << h[0] << "," << h[1];
    EXPECT_EQ(host.ColourAt(*trace, px + 1, py + 1), 15);
  }
  const auto [ax, ay] = point(10, 6);
  const auto [bx, by] = point(20, 15);
  // The points lie at (168, 112) and (221, 148), so the middle is (194, 130), far enough from both
  // outlines that white there can come only from the line.
  EXPECT_EQ(host.ColourAt(*trace, (ax + bx) / 2, (ay + by) / 2), 15) << "the line between the points";
  // The enemy's hex is not traced.
  const auto [ex, ey] = point(40, 40);
  EXPECT_NE(host.ColourAt(*trace, ex - 1, ey - 1), 15);
  test::MaybeWritePng(*trace, "news_trace.png");
  // The chooser page: unit 3's icon, empty cells outlined.
  for (const ScreenPage& pg : host.shown)
    if (host.ColourAt(pg, 79, 120) == 15) {
      test::MaybeWritePng(pg, "news_chooser.png");
      break;
    }
}

// ---------------------------------------------------------------- panel

TEST_F(NewsFixture, TheResourcePanelRedrawsOnlyTheRowsAsked) {
  FillDrawPage(0);
  DrawArmyResourcePanel(kPanelAll);
  RequestRedraw();
  auto fuelColours = [] { return test::ColoursIn(536, 185, 632, 201); };
  auto materialColours = [] { return test::ColoursIn(536, 206, 632, 222); };
  auto countColours = [] { return test::ColoursIn(568, 227, 600, 243); };
  EXPECT_TRUE(fuelColours().count(15));
  EXPECT_FALSE(fuelColours().count(2));
  EXPECT_TRUE(materialColours().count(15));
  EXPECT_TRUE(countColours().count(15));
  // Units 3 and 4 belong to army 1, the own army, and have members; the fixture's other units
  // belong to armies 2 to 4.
  EXPECT_EQ(CountOwnLiveUnits(), 2);
  EXPECT_GT(test::CountColour(496, 162, 636, 181, 15), 50) << "the map name";
  EXPECT_GT(test::CountColour(512, 246, 600, 262, 6), 20) << "the caption";
  test::MaybeWritePng(Pages().DrawPage(), "news_panel.png");

  // Fuel below 10: only the fuel row changes, now in colour 2.
  const std::vector<int> before = test::DrawPageSnapshot();
  armies()[0].fuel = 7;
  DrawArmyResourcePanel(kPanelFuel);
  EXPECT_TRUE(fuelColours().count(2));
  const std::vector<int> after = test::DrawPageSnapshot();
  // Rows 183 to 201 are left out because the fuel line lies there. Every other pixel must be as
  // before, which shows that the flag limits the drawing to one row.
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x)
      if (y < 183 || y > 201) {
        ASSERT_EQ(after[y * 640 + x], before[y * 640 + x]) << x << "," << y;
      }

  // One unit left: the count in colour 2.
  world().unit(4).members = 0;
  DrawArmyResourcePanel(kPanelUnitCount);
  EXPECT_TRUE(countColours().count(2));
  EXPECT_TRUE(materialColours().count(15));

  // Nothing while a command panel is open.
  uint8_t flags = kPlayPanelOpen;
  // The map view holds a pointer to the flags, so it is turned to a local for this check and must
  // be set back before that local goes out of scope.
  uint8_t* saved = TheMapView().playStateFlags;
  TheMapView().playStateFlags = &flags;
  FillDrawPage(0);
  DrawArmyResourcePanel(kPanelAll);
  // The area is 144 by 102 pixels, and all of it must keep the 0 it was filled with, although all
  // rows were asked for.
  EXPECT_EQ(test::CountColour(496, 160, 640, 262, 0), 144 * 102);
  TheMapView().playStateFlags = saved;
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

TEST_F(NewsFixture, TheStripMarksTheHexUnlessAFullScreenViewerIsOpen) {
  int column = 0, row = 0;
  // The column counts in steps of 8 pixels and the row in pixels, as the rectangle below uses
  // them. Both mean something only if the hex is in view, hence the assertion.
  ASSERT_TRUE(HexMarkerPosition(7, 12, column, row)) << "hex 7,12 lies in the view";
  uint8_t flags = 0;
  uint8_t* saved = TheMapView().playStateFlags;
  TheMapView().playStateFlags = &flags;
  for (const uint8_t f : {uint8_t{0}, kPlayViewerOpen}) {
    flags = f;
    FillDrawPage(8);
    const int entry = AddNewsEvent(EventOf(kNewsLost, 7, 12), false);
    ASSERT_TRUE(OpenNewsStrip(entry));
    // An untouched marker area has 40 * 19 = 760 pixels of colour 8, so a smaller count means that
    // something was drawn over the hex.
    const bool marked = test::CountColour(8 * column, row, 8 * column + 40, row + 19, 8) < 40 * 19;
    EXPECT_EQ(marked, f == 0) << "flags " << int{f};
    CloseNewsStrip(entry);
    // The whole page is counted, so closing has to remove the hex marker as well as the strip and
    // its shadow.
    EXPECT_EQ(test::CountColour(0, 0, 640, 400, 8), 640 * 400);
    EXPECT_EQ(BackingStore().Used(), 0u);
  }
  TheMapView().playStateFlags = saved;
}

}  // namespace
}  // namespace dz
