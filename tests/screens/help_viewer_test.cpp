// The help viewers: the 60-byte line rule on byte strings (two-byte
// characters and CR LF pairs at the cut), the page boundary, and both
// viewers through the scripted host: page turns by click and by key,
// the missing triangles on the first and last page, and the screen put
// back when the viewer closes.
#include "screens/help_viewer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/play_scene.h"
#include "game/prep_scene.h"
#include "game/table_binding.h"
#include "records/game_settings.h"
#include "shell/pump.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/zones.h"
#include "shell/app.h"
#include "shell/pages.h"
#include "shell/shell_state.h"
#include "support/page_png.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "world/map_input.h"
#include "world/mapview.h"
#include "world/world_state.h"

namespace dz {
namespace {

const std::string kA = "\x82\xA0";  // あ in Shift-JIS
std::string Ascii(size_t n) { return std::string(n, 'x'); }

std::vector<std::string> Lines(const std::string& text, int n) {
  std::vector<std::string> out;
  size_t pos = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (int i = 0; i < n; ++i) {
    std::string line;
    pos = TakeHelpLine(bytes, text.size(), pos, line);
    out.push_back(line);
  }
  return out;
}

TEST(HelpLines, TheSixtyByteRuleCutsAtLineEndsAndNeverInsideACharacter) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;  // the first lines taken
  } const cases[] = {
      {"a short line", "abc\r\ndef\r\n", {"abc", "def", ""}},
      {"58 bytes and CR LF", Ascii(58) + "\r\nnext", {Ascii(58), "next"}},
      {"CR at byte 60 ends the line", Ascii(59) + "\r\nnext", {Ascii(59), "next", ""}},
      {"60 bytes, then the CR LF as a line of its own", Ascii(60) + "\r\nnext", {Ascii(60), "", "next"}},
      {"70 bytes make two lines", Ascii(70) + "\r\n", {Ascii(60), Ascii(10), ""}},
      {"a last line without CR LF", "end", {"end", ""}},
      {"an empty file", "", {"", ""}},
      {"a two-byte character at byte 60 begins the next line", Ascii(59) + kA + "y\r\n", {Ascii(59), kA + "y", ""}},
      {"a two-byte character at bytes 59 and 60 fits", Ascii(58) + kA + "y\r\n", {Ascii(58) + kA, "y", ""}},
      {"two-byte text cut at 60 bytes", kA + kA + Ascii(55) + kA + kA, {kA + kA + Ascii(55), kA + kA}},
      {"a lone CR inside a line is text", "a\rb\r\n", {"a\rb", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Lines(c.text, static_cast<int>(c.lines.size())), c.lines);
  }
}

// Page 1 begins where the 15th line of page 0 ended, whatever ended it.
TEST(HelpLines, APageBeginsAfterTheFifteenthLineOfThePageBefore) {
  std::string head;
  for (int k = 0; k < 14; ++k) head += "line " + std::to_string(k) + "\r\n";
  struct Case {
    const char* what;
    std::string line15;
    std::string last0, first1;
  } const cases[] = {
      {"a two-byte character at byte 60", Ascii(59) + kA + "\r\nnext\r\n", Ascii(59), kA},
      {"a CR at byte 60", Ascii(59) + "\r\nnext\r\n", Ascii(59), "next"},
      {"a plain line", "short\r\nnext\r\n", "short", "next"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = head + c.line15;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    std::string page0[kHelpPageLines], page1[kHelpPageLines], page5[kHelpPageLines];
    HelpPageLines(bytes, text.size(), 0, page0);
    HelpPageLines(bytes, text.size(), 1, page1);
    HelpPageLines(bytes, text.size(), 5, page5);
    EXPECT_EQ(page0[0], "line 0");
    EXPECT_EQ(page0[14], c.last0);
    EXPECT_EQ(page1[0], c.first1);
    for (const std::string& l : page5) EXPECT_EQ(l, "") << "a page past the end is blank";
  }
}

// ------------------------------------------------------------- the viewers

// Page p's lines name the page and the line.
std::string HelpText(int pages) {
  std::string text;
  for (int p = 0; p < pages; ++p)
    for (int k = 0; k < kHelpPageLines; ++k)
      text += "page " + std::to_string(p) + " line " + std::to_string(k) + (k % 3 ? "" : " \x83\x77\x83\x8B\x83\x76") + "\r\n";
  return text;
}

int ButtonCentreX(int i) { return kHelpButtonX0 + kHelpButtonStep * i + 9; }
constexpr int kButtonCentreY = 331;

std::vector<uint8_t> Area(int x0, int y0, int x1, int y1) {
  std::vector<uint8_t> px;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) px.push_back(static_cast<uint8_t>(ReadPixel(x, y)));
  return px;
}
std::vector<uint8_t> TextArea() { return Area(128, 34, 527, 320); }
std::vector<uint8_t> WholePage() { return Area(0, 0, 639, 399); }
// Whether the button's triangle is drawn (lit or not).
bool Triangle(int i) {
  const int c = ReadPixel(kHelpButtonX0 + kHelpButtonStep * i + 9, kButtonCentreY);
  return c == 15 || c == (15 ^ ClickZones().ZoneHighlightColour);
}

// The text area as page p of the text draws it.
std::vector<uint8_t> ExpectedTextArea(const std::string& text, int p) {
  FillRectPixels(128, 34, 528, 321, 1, kDrawSet);
  std::string lines[kHelpPageLines];
  HelpPageLines(reinterpret_cast<const uint8_t*>(text.data()), text.size(), p, lines);
  for (int k = 0; k < kHelpPageLines; ++k)
    DrawTextAt(kHelpTextColumn, kHelpTextTop + kHelpLineStep * k, lines[k].c_str(), kTextBoldShadow, 15);
  return TextArea();
}

struct Snapshot {
  std::vector<uint8_t> text;
  bool back = false, forward = false;
};

class HelpScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Shell().active = true;
    Shell().viewExists = true;
    Shell().dataDirectory = dir.path();
    Pages().paletteOffset = 13;
    host.client = {0, 0, 640, 400};
    host.SetEventSink(&AppEventSink());
    LoadGamePalette();
    FillDrawPage(14);
    FillRectPixels(100, 100, 300, 200, 3, kDrawSet);
  }
  void WritePng(const std::string& name) {
    if (const char* d = std::getenv("DZ_WRITE_PNG")) {
      std::filesystem::create_directories(d);
      test::WritePagePng(Pages().DrawPage(), Pages().colourTable, std::string(d) + "/" + name);
    }
  }
  test::TempDir dir;
  test::ScriptedHost host;
};

// The help key of the preparation screen's hex-picking prompt opens the
// menu help over it; Esc closes the help, a second Esc the prompt.
TEST_F(HelpScreenTest, TheHelpKeyOfTheHexPromptOpensTheMenuHelp) {
  const std::string menuText = HelpText(8);
  ASSERT_TRUE(dir.Write("RQ_MENU.HLP", menuText));
  std::vector<uint8_t> text;
  host.eachPass = [&] {
    if (text.empty() && host.NowMs() >= 800) text = TextArea();
  };
  host.AtMs(300).MoveTo(600, 10);
  host.AtMs(500).Key(HostKey::Help);
  host.AtMs(800).MoveTo(601, 10);
  host.AtMs(1000).Key(HostKey::Escape);
  host.AtMs(1500).Key(HostKey::Escape);
  EXPECT_EQ(PickMapHex("?"), -1);
  EXPECT_TRUE(text == ExpectedTextArea(menuText, 0));
}

// The help key of the preparation screen opens the menu help over it.
TEST_F(HelpScreenTest, TheHelpKeyOfThePreparationScreenOpensTheMenuHelp) {
  std::string game = DZ_GAME_DIR;
  if (!game.empty() && game.back() != '/') game += '/';
  for (const auto& e : std::filesystem::directory_iterator(game))
    if (e.is_regular_file()) std::filesystem::copy_file(e.path(), dir.path() + e.path().filename().string());
  const std::string menuText = HelpText(8);
  ASSERT_TRUE(dir.Write("RQ_MENU.HLP", menuText));
  Shell().gameDirectory = Shell().userDirectory = Shell().programDirectory = dir.path();
  std::memset(GameTableStorage().settings(), 0, sizeof(GameSettings));
  TableBinding& b = GameTables();
  b.world->dataDirectory = dir.path();
  ASSERT_EQ(LoadCatalogues(b), 0);
  std::vector<uint8_t> text;
  host.eachPass = [&] {
    if (text.empty() && host.NowMs() >= 4500) {
      text = TextArea();
      WritePng("help_prep_key.png");
    }
  };
  host.AtMs(4000).Key(HostKey::Help);
  host.AtMs(4500).MoveTo(600, 10);
  host.AtMs(5000).Key(HostKey::Escape);
  host.AtMs(6000).Quit();
  EXPECT_THROW(RunGameSetupScene(), QuitException);
  EXPECT_TRUE(text == ExpectedTextArea(menuText, 0));
}

class HelpViewerTest : public HelpScreenTest, public ::testing::WithParamInterface<const HelpViewerSide*> {};

// The Help menu items of the game screen (with the overlay bit set while
// the viewer runs) and of the preparation screen.
TEST_F(HelpScreenTest, TheHelpMenusOfBothScreensOpenTheirViewers) {
  const std::string gameText = HelpText(9), menuText = "how to start\r\n";
  ASSERT_TRUE(dir.Write("RQ_GAME.HLP", gameText));
  ASSERT_TRUE(dir.Write("RQ_MENU.HLP", menuText));
  struct Case {
    const char* what;
    void (*run)();
    bool game;  // the game help, else the menu help
    bool overlay;
  } const cases[] = {
      {"game screen, how to start", [] { ExecuteGameCommand(10, 0); }, false, true},
      {"game screen, unit operation", [] { ExecuteGameCommand(10, 1); }, true, true},
      {"preparation screen, how to start", [] { ExecuteSetupCommand(35); }, false, false},
      {"preparation screen, unit operation", [] { ExecuteSetupCommand(36); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> text;
    bool overlay = false;
    const int64_t t0 = host.NowMs();
    host.eachPass = [&] {
      if (text.empty() && host.NowMs() >= t0 + 300) {
        text = TextArea();
        overlay = (GameWorld().game.gameFlags & kPlayViewerOpenFlag) != 0;
      }
    };
    host.AtMs(t0 + 300).MoveTo(600, 10);
    host.AtMs(t0 + 500).Key(HostKey::Escape);
    c.run();
    host.eachPass = nullptr;
    EXPECT_TRUE(text == ExpectedTextArea(c.game ? gameText : menuText, 0));
    EXPECT_EQ(overlay, c.overlay);
    EXPECT_EQ(GameWorld().game.gameFlags & kPlayViewerOpenFlag, 0);
    FillDrawPage(14);
  }
}

// Clicks forward, a key over forward, a click back, then forward past the
// last page; a right click closes.
TEST_P(HelpViewerTest, PagesTurnByClickAndKeyAndTheScreenComesBack) {
  const HelpViewerSide& side = *GetParam();
  const std::string text = HelpText(side.lastPage + 1);
  ASSERT_TRUE(dir.Write(side.fileName, text));
  const std::vector<uint8_t> before = WholePage();
  std::vector<int64_t> at = {400, 900, 1400, 1900};
  std::vector<Snapshot> shots;
  const int64_t lastAt = 2400 + 200 * (side.lastPage + 1);
  at.push_back(lastAt);
  host.eachPass = [&] {
    if (shots.size() < at.size() && host.NowMs() >= at[shots.size()]) {
      shots.push_back({TextArea(), Triangle(0), Triangle(1)});
      if (shots.size() == 2) WritePng(std::string("help_") + (side.widgets->map ? "game" : "menu") + ".png");
    }
  };
  host.AtMs(500).MoveTo(ButtonCentreX(1), kButtonCentreY);
  host.AtMs(600).Click(0, ButtonCentreX(1), kButtonCentreY);  // page 1
  host.AtMs(1100).Key(HostKey::Return);                         // page 2
  host.AtMs(1500).MoveTo(ButtonCentreX(0), kButtonCentreY);
  host.AtMs(1600).Click(0, ButtonCentreX(0), kButtonCentreY);  // page 1
  host.AtMs(2000).MoveTo(ButtonCentreX(1), kButtonCentreY);
  for (int i = 0; i <= side.lastPage; ++i) host.AtMs(2200 + 200 * i).Click(0, ButtonCentreX(1), kButtonCentreY);
  // Something happens at each snapshot, so that the wait wakes then.
  host.AtMs(lastAt).MoveTo(ButtonCentreX(1), kButtonCentreY);
  host.AtMs(lastAt + 300).Click(1, ButtonCentreX(1), kButtonCentreY);
  ShowHelpViewer(side);

  ASSERT_EQ(shots.size(), at.size()) << host.NowMs();
  const int expectedPage[] = {0, 1, 2, 1, side.lastPage};
  for (size_t i = 0; i < shots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(shots[i].text == ExpectedTextArea(text, expectedPage[i])) << "page " << expectedPage[i];
    EXPECT_EQ(shots[i].back, expectedPage[i] > 0);
    EXPECT_EQ(shots[i].forward, expectedPage[i] < side.lastPage);
  }
  FillDrawPage(14);
  FillRectPixels(100, 100, 300, 200, 3, kDrawSet);
  // The viewer drew over the page and put back what lay under it.
  EXPECT_TRUE(WholePage() == before);
}

// Esc closes at once, and the page under the window is as it was.
TEST_P(HelpViewerTest, EscClosesTheViewer) {
  const HelpViewerSide& side = *GetParam();
  ASSERT_TRUE(dir.Write(side.fileName, HelpText(2)));
  const std::vector<uint8_t> before = WholePage();
  bool drawn = false;
  host.eachPass = [&] { drawn = drawn || WholePage() != before; };
  host.AtMs(500).Key(HostKey::Escape);
  ShowHelpViewer(side);
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(WholePage() == before);
  EXPECT_LT(host.NowMs(), 2000);
}

// Lines of up to 60 bytes are cut at the window's 50 columns (a two-byte
// character across the edge is left out): nothing is drawn beside the
// window, and the page under it comes back when it closes.
TEST_P(HelpViewerTest, LongLinesAreCutAtTheWindowsEdge) {
  const HelpViewerSide& side = *GetParam();
  // Two lines of 60 bytes (each ends at its 60th byte) and one of 59.
  const std::string wide = Ascii(60) + Ascii(49) + kA + Ascii(9) + kA + Ascii(57) + "\r\n";
  const std::string shown = Ascii(50) + "\r\n" + Ascii(49) + "\r\n" + kA + Ascii(48) + "\r\n";
  ASSERT_TRUE(dir.Write(side.fileName, wide + HelpText(2)));
  FillRectPixels(536, 20, 640, 360, 5, kDrawSet);  // beside the window (the overview map's place)
  const std::vector<uint8_t> before = WholePage(), beside = Area(536, 20, 639, 359);
  std::vector<uint8_t> text;
  bool besideKept = true;
  host.eachPass = [&] {
    besideKept = besideKept && Area(536, 20, 639, 359) == beside;
    if (text.empty() && host.NowMs() >= 300) text = TextArea();
  };
  host.AtMs(300).MoveTo(600, 10);
  host.AtMs(500).Key(HostKey::Escape);
  ShowHelpViewer(side);
  EXPECT_TRUE(besideKept);
  EXPECT_TRUE(WholePage() == before);
  EXPECT_TRUE(text == ExpectedTextArea(shown + HelpText(2), 0));
  FillDrawPage(14);
}

// Without the file the side's message box says so and no window opens.
TEST_P(HelpViewerTest, AMissingFileIsToldInTheMessageBox) {
  const HelpViewerSide& side = *GetParam();
  const std::vector<uint8_t> before = WholePage();
  bool boxShown = false, windowShown = false;
  host.eachPass = [&] {
    if (WholePage() != before) boxShown = true;
    if (ReadPixel(ButtonCentreX(1), kButtonCentreY) == 15) windowShown = true;
  };
  host.AtMs(800).Click(0, 320, 200);
  ShowHelpViewer(side);
  EXPECT_TRUE(boxShown);
  EXPECT_FALSE(windowShown);
  EXPECT_TRUE(WholePage() == before);
}

INSTANTIATE_TEST_SUITE_P(BothSides, HelpViewerTest, ::testing::Values(&kGameHelp, &kMenuHelp),
                         [](const auto& info) { return info.param->widgets->map ? "Game" : "Menu"; });

}  // namespace
}  // namespace dz
