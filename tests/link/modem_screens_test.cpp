// The modem screens through the scripted host on a user folder with the
// default files: the line editor's keys from a table, the editor's checks,
// registering, refusing and deleting modems in the list, protected entries,
// the settings screen's cycles and its line settings, the phone book
// screen and the phone book picker. Pictures of the page at chosen moments
// go to the folder DZ_WRITE_PNG names.
#include "link/modem/modem_screens.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "screen/raster.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/page_png.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace dz::link {
namespace {

class ModemScreenTest : public ::testing::Test {
 public:
  void SetUp() override {
    test::OpenGameWindow(host);
    ResetBackingStore();
    LoadGamePalette();
    FillDrawPage(0);
    ASSERT_TRUE(EnsureCommFiles(dir.path()));
    s.userDirectory = dir.path();
  }
  void TearDown() override {
    host.eachPass = nullptr;
    host.textLineDialog = nullptr;
  }

  // ---- the script: each step a while after the last ----
  ModemScreenTest& Wait(int ms) {
    at += ms;
    return *this;
  }
  ModemScreenTest& Click(int x, int y, int after = 300) {
    at += after;
    host.AtMs(at).MoveTo(x, y);
    at += 200;
    host.AtMs(at).Click(0, x, y);
    return *this;
  }
  ModemScreenTest& RightClick(int x, int y, int after = 300) {
    at += after;
    host.AtMs(at).MoveTo(x, y);
    at += 200;
    host.AtMs(at).Click(1, x, y);
    return *this;
  }
  ModemScreenTest& Press(HostKey k, int after = 300) {
    at += after;
    host.AtMs(at).Key(k);
    return *this;
  }
  ModemScreenTest& Keys(const char* chars) {
    for (const char* p = chars; *p; ++p) {
      at += 150;
      host.AtMs(at).Char(*p);
    }
    return *this;
  }
  // A symbol typed with Shift, as the window reports it: the key's
  // unshifted character with the shift flag.
  ModemScreenTest& Shifted(char unshifted) {
    at += 150;
    host.AtMs(at).Key(HostKey::Character, unshifted, true);
    return *this;
  }
  ModemScreenTest& Snap(const std::string& name, int after = 250) {
    at += after;
    snaps.push_back({at, name, false});
    return *this;
  }
  // Typed into the next text entries, in order.
  void TextEntries(std::vector<std::string> texts) {
    host.textLineDialog = [this, texts = std::move(texts)](std::string& text, int maxBytes) {
      if (entries >= texts.size()) return false;
      text = texts[entries++].substr(0, static_cast<size_t>(maxBytes));
      return true;
    };
  }

  template <typename F>
  void Run(F body) {
    host.quitAfterPolls = host.polls + 200000;
    host.eachPass = [this] {
      for (SnapAt& p : snaps) {
        if (p.done || host.NowMs() < p.ms) continue;
        p.done = true;
        const char* folder = std::getenv("DZ_WRITE_PNG");
        if (!folder || !*folder) continue;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        test::WritePagePng(host.LastPage(), host.LastColours(), std::string(folder) + "/" + p.name + ".png");
      }
    };
    try {
      body();
    } catch (const QuitException&) {
      ADD_FAILURE() << "the screen did not return";
      Shell().quitRequested = false;
    }
    EXPECT_TRUE(host.ScriptDone()) << "the screen ended before its script";
    at = host.NowMs() + 100;
  }

  ModemFile Modems() const {
    const std::string b = dir.Read(kModemFileName);
    std::optional<ModemFile> f = ParseModemFile(std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
    EXPECT_TRUE(f.has_value());
    return f.value_or(ModemFile{});
  }
  PhoneBook Book() const {
    PhoneBook b{};
    EXPECT_EQ(LoadPhoneBook(dir.path(), b), CommFileResult::kOk);
    return b;
  }

  // Page positions.
  static constexpr int kListX = 200;
  static int ListRowY(int row) { return 80 + 20 * row; }  // row 0 "new"
  static int BoxRowY(int row) { return 112 + 20 * row; }  // boxes at row 100
  static constexpr int kEditorX = 200, kChooserX = 260, kSubBoxX = 300;

  test::ScriptedHost host;
  test::TempDir dir;
  ModemState s;
  int64_t at = 300;
  size_t entries = 0;

 private:
  struct SnapAt {
    int64_t ms;
    std::string name;
    bool done;
  };
  std::vector<SnapAt> snaps;
};

// ---- the line editor ----

TEST_F(ModemScreenTest, TheLineEditorKeys) {
  struct Case {
    const char* what;
    std::string start;
    int maximum;
    std::function<void(ModemScreenTest&)> script;
    int result;
    std::string text;
  };
  const Case cases[] = {
      {"typed and confirmed", "", 31, [](ModemScreenTest& t) { t.Keys("ATZ").Press(HostKey::Return); }, 3, "ATZ"},
      {"Esc leaves the text", "ABC", 31, [](ModemScreenTest& t) { t.Keys("D").Press(HostKey::Escape); }, -1, "ABC"},
      {"a right click leaves the text", "ABC", 31, [](ModemScreenTest& t) { t.Keys("D").RightClick(10, 10); }, -1,
       "ABC"},
      {"back space and delete take the last", "ABCD", 31,
       [](ModemScreenTest& t) { t.Press(HostKey::Backspace).Press(HostKey::Delete).Press(HostKey::Return); }, 2, "AB"},
      {"the help key gives the first text back", "AB", 31,
       [](ModemScreenTest& t) { t.Keys("CD").Press(HostKey::Help).Press(HostKey::Return); }, 2, "AB"},
      {"at the maximum the last is replaced", "", 3, [](ModemScreenTest& t) { t.Keys("ABCD").Press(HostKey::Return); },
       3, "ABD"},
      {"a click confirms", "X", 31, [](ModemScreenTest& t) { t.Keys("y=").Click(10, 10); }, 3, "Xy="},
      {"shifted symbols and spaces", "AT", 31,
       [](ModemScreenTest& t) {
         t.Shifted('7').Keys("C1").Press(HostKey::Space).Shifted('5').Keys("c").Press(HostKey::Return);
       },
       8, "AT&C1 %c"},
      {"keys without a character do nothing", "X", 31,
       [](ModemScreenTest& t) { t.Press(HostKey::Up).Press(HostKey::F1).Press(HostKey::Return); }, 1, "X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.script(*this);
    std::string text = c.start;
    int result = 0;
    Run([&] { result = EditCommTextField(10, 100, text, c.maximum); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(text, c.text);
  }
  std::string longText(60, 'A');
  const int polls = host.polls;
  EXPECT_EQ(EditCommTextField(10, 100, longText, 31), -1);
  EXPECT_EQ(host.polls, polls) << "refused before any poll";
}

// ---- the editor's checks ----

TEST(ModemEntryChecks, NameAndSpeedBlockTheCommandsWarn) {
  ModemEntry good;
  good.name = "M";
  good.init[1] = "X4";
  good.caps = 0x04;
  struct Case {
    const char* what;
    std::function<void(ModemEntry&)> change;
    std::vector<int> problems;
    bool blocking;
  };
  const Case cases[] = {
      {"complete", [](ModemEntry&) {}, {}, false},
      {"no name", [](ModemEntry& e) { e.name.clear(); }, {kStrModemNoName}, true},
      {"no speed", [](ModemEntry& e) { e.caps = kModemMnpBit | 0; e.mnpOn = e.mnpOff = "x"; }, {kStrModemNoSpeed}, true},
      {"no command", [](ModemEntry& e) { e.init = {}; }, {kStrModemNoInit}, false},
      {"MNP fitted without its commands", [](ModemEntry& e) { e.caps |= kModemMnpBit; },
       {kStrModemNoMnpOn, kStrModemNoMnpOff}, false},
      {"MNP commands are not asked without MNP", [](ModemEntry& e) { e.mnpOn.clear(); }, {}, false},
      {"everything missing", [](ModemEntry& e) { e = ModemEntry{}; e.caps = kModemMnpBit; },
       {kStrModemNoName, kStrModemNoInit, kStrModemNoMnpOn, kStrModemNoMnpOff, kStrModemNoSpeed}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModemEntry e = good;
    c.change(e);
    bool blocking = !c.blocking;
    EXPECT_EQ(ModemEntryProblems(e, blocking), c.problems);
    EXPECT_EQ(blocking, c.blocking);
  }
}

// ---- the list and the editor ----

TEST_F(ModemScreenTest, ANewModemWithoutNameOrSpeedIsRefusedThenRegistered) {
  const std::string before = dir.Read(kModemFileName);
  // Esc at once: three problems, two of them blocking; "register" refused,
  // then Esc cancels.
  Snap("modem_list", 400).Click(kListX, ListRowY(0)).Snap("modem_editor_new", 400).Press(HostKey::Escape);
  Wait(5000).Snap("modem_chooser_blocked", 0).Click(kChooserX, BoxRowY(0)).Press(HostKey::Escape).Wait(2500);
  Press(HostKey::Escape);
  Run([&] { RunModemRegistrationList(s); });
  EXPECT_EQ(dir.Read(kModemFileName), before);
  EXPECT_EQ(s.selectedIndex, 0);

  // Named, one speed, one command: registered and selected.
  TextEntries({"MY MODEM"});
  Click(kListX, ListRowY(0)).Click(kEditorX, BoxRowY(0));
  Click(kEditorX, BoxRowY(5)).Snap("modem_speeds").Click(kSubBoxX, BoxRowY(4)).Press(HostKey::Escape);
  Click(kEditorX, BoxRowY(1)).Click(kSubBoxX, BoxRowY(0)).Keys("E0").Snap("modem_init_field").Press(HostKey::Return);
  Press(HostKey::Escape).Snap("modem_editor_filled").Press(HostKey::Escape);
  Snap("modem_chooser").Click(kChooserX, BoxRowY(0)).Wait(2500).Snap("modem_list_registered");
  Press(HostKey::Escape);
  Run([&] { RunModemRegistrationList(s); });
  const ModemFile f = Modems();
  ASSERT_EQ(f.entries.size(), 4u);
  EXPECT_EQ(f.entries[3].name, "MY MODEM");
  EXPECT_EQ(f.entries[3].init[0], "E0");
  EXPECT_EQ(f.entries[3].caps, 0x10);
  EXPECT_EQ(s.selectedIndex, 3);
  EXPECT_EQ(s.selected.name, "MY MODEM");
  EXPECT_EQ(s.speedIndex, 4) << "the only speed the new modem has";
}

TEST_F(ModemScreenTest, ProtectedModemsAreChosenButNeverOpened) {
  const std::string before = dir.Read(kModemFileName);
  // The second entry is protected: chosen, and a second click opens
  // nothing (the Esc then leaves the list itself).
  Click(kListX, ListRowY(2)).Click(kListX, ListRowY(2)).Press(HostKey::Escape);
  Run([&] { RunModemRegistrationList(s); });
  EXPECT_EQ(s.selectedIndex, 1);
  EXPECT_EQ(s.selected.name, Modems().entries[1].name);
  EXPECT_EQ(dir.Read(kModemFileName), before);
}

// Ten modems: "new" and seven names at a time; Down moves the list by one,
// Page Down to the last full page; a row picks the entry shown there.
TEST_F(ModemScreenTest, ALongListScrollsAndItsRowsPickTheEntriesShown) {
  ModemFile f;
  for (int i = 0; i < 10; ++i) {
    ModemEntry e;
    e.name = "MODEM " + std::to_string(i);
    e.init[0] = "E0";
    e.caps = 0x1F;
    f.entries.push_back(e);
  }
  f.protectedCount = 1;
  const std::vector<uint8_t> image = ModemFileImage(f);
  ASSERT_TRUE(dir.Write(kModemFileName, std::string(image.begin(), image.end())));
  Press(HostKey::Down, 400).Click(kListX, ListRowY(1)).Snap("modem_list_scrolled").Press(HostKey::Escape);
  Run([&] { RunModemRegistrationList(s); });
  EXPECT_EQ(s.selectedIndex, 1);
  Press(HostKey::PageDown, 400).Press(HostKey::PageDown).Click(kListX, ListRowY(7)).Press(HostKey::Escape);
  Run([&] { RunModemRegistrationList(s); });
  EXPECT_EQ(s.selectedIndex, 9);
  Press(HostKey::PageUp, 400).Click(kListX, ListRowY(7)).Press(HostKey::Escape);
  Run([&] { RunModemRegistrationList(s); });
  EXPECT_EQ(s.selectedIndex, 6) << "back to the top";
}

TEST_F(ModemScreenTest, AnOpenedModemCanBeDeleted) {
  Click(kListX, ListRowY(3)).Click(kListX, ListRowY(3)).Snap("modem_editor_existing", 400).Press(HostKey::Escape);
  Snap("modem_chooser_existing", 400).Click(kChooserX, BoxRowY(2)).Press(HostKey::Escape, 800);
  Run([&] { RunModemRegistrationList(s); });
  EXPECT_EQ(dir.Read(kModemFileName).size(), kCommHeaderSize + 2 * kModemEntrySize);
  EXPECT_EQ(s.selectedIndex, 0);
  EXPECT_EQ(s.selected.name, Modems().entries[0].name);
}

TEST_F(ModemScreenTest, ModifyGoesBackToTheEditorAndEscCancels) {
  const std::string before = dir.Read(kModemFileName);
  TextEntries({"RENAMED"});
  Click(kListX, ListRowY(3)).Click(kListX, ListRowY(3)).Press(HostKey::Escape);
  Click(kChooserX, BoxRowY(1)).Click(kEditorX, BoxRowY(0)).Press(HostKey::Escape);
  Press(HostKey::Escape).Wait(2500).Press(HostKey::Escape);
  Run([&] { RunModemRegistrationList(s); });
  EXPECT_EQ(dir.Read(kModemFileName), before);
  EXPECT_EQ(entries, 1u) << "the name was edited after the modify choice";
}

// ---- the settings screen ----

TEST_F(ModemScreenTest, SettingsCycleWithinTheModemAndAreWrittenOnLeaving) {
  // The first modem has every speed and MNP.
  Click(kEditorX, BoxRowY(1)).Click(kEditorX, BoxRowY(1)).Click(kEditorX, BoxRowY(2)).Click(kEditorX, BoxRowY(3));
  Snap("modem_settings").Press(HostKey::Escape);
  Run([&] { RunModemSettings(s); });
  EXPECT_EQ(dir.Read(kModemFileName).substr(42, 4), std::string("\x00\x04\x01\x01", 4));

  // The third modem: no MNP, 300 to 2400 only. Chosen in the list, it
  // takes MNP off and the speed down; the next speed after 2400 is 300.
  ModemFile f = Modems();
  f.entries[2].caps = 0x07;
  ASSERT_TRUE(dir.Write(kModemFileName, std::string(reinterpret_cast<const char*>(ModemFileImage(f).data()),
                                                    ModemFileImage(f).size())));
  Click(kEditorX, BoxRowY(0)).Click(kListX, ListRowY(3)).Press(HostKey::Escape);
  Click(kEditorX, BoxRowY(3)).Click(kEditorX, BoxRowY(1)).Press(HostKey::Escape);
  Run([&] { RunModemSettings(s); });
  EXPECT_EQ(dir.Read(kModemFileName).substr(42, 4), std::string("\x02\x00\x01\x00", 4));
  EXPECT_EQ(s.selectedIndex, 2);
}

TEST_F(ModemScreenTest, SettingsThatCannotBeWrittenAreReported) {
  ASSERT_TRUE(dir.Write(kModemFileName, "damaged"));
  // The reading failure's message closes by itself, then Esc; the
  // writing failure's message follows.
  Wait(2500).Press(HostKey::Escape).Snap("modem_settings_unwritable", 300);
  Run([&] { RunModemSettings(s); });
  EXPECT_EQ(dir.Read(kModemFileName), "damaged");
  EXPECT_GT(host.NowMs(), 3500) << "both failure messages were shown";
}

// A user folder that is not there: the data-file open tries seven times
// with its message, reading on opening and updating on closing, then the
// screen's own message; the screen still runs.
TEST_F(ModemScreenTest, AMissingUserFolderGivesTheOpenAttemptsThenTheScreensMessage) {
  s.userDirectory = dir.path() + "gone/";
  Wait(2500).Press(HostKey::Escape).Wait(2500);
  Run([&] { RunModemSettings(s); });
  ASSERT_EQ(host.messageBoxes.size(), 14u);
  for (size_t i = 0; i < 14; ++i)
    EXPECT_EQ(host.messageBoxes[i].text, LoadResStringUtf8(i < 7 ? 10009 : 10010)) << i;
  EXPECT_FALSE(std::filesystem::exists(s.userDirectory));
}

// ---- the phone book ----

TEST_F(ModemScreenTest, ThePhoneBookEditsAnEntryAndWritesItOnMoving) {
  constexpr int kRowX = 200, kNameY = 75, kNumberY = 95, kSpeedY = 115, kMnpY = 135;
  TextEntries({"RIVAL"});
  Click(kRowX, kNameY).Click(kRowX, kNumberY).Keys("12").Press(HostKey::Return);
  Click(kRowX, kSpeedY).Click(kRowX, kSpeedY).Click(kRowX, kMnpY).Snap("phone_book");
  // Speed 4 and one more click: 0, MNP kept.
  Click(kRowX, kSpeedY);
  Click(455, 55).Snap("phone_book_second").Click(kRowX, kSpeedY).Press(HostKey::Escape);
  Run([&] { PhoneBookScreen(dir.path()); });
  const PhoneBook b = Book();
  EXPECT_EQ(b[0].name, "RIVAL");
  EXPECT_EQ(b[0].number, "12");
  EXPECT_EQ(b[0].flags, kModemMnpBit | 0);
  EXPECT_EQ(b[1].flags, 3);
  EXPECT_EQ(b[2], DefaultPhoneBookFile().entries[2]);
}

TEST_F(ModemScreenTest, ThePickerTakesOnlyNamedEntries) {
  PhoneBook b{};
  b[1].name = "ALPHA";
  b[3].name = "BRAVO";
  // The heading and an empty entry take no pick.
  Snap("phone_names", 400).Click(300, 50).Click(300, 70).Click(300, 130);
  int picked = -2;
  Run([&] { picked = PickPhoneBookEntry(b); });
  EXPECT_EQ(picked, 3);
  Press(HostKey::Escape);
  Run([&] { picked = PickPhoneBookEntry(b); });
  EXPECT_EQ(picked, -1);
}

}  // namespace
}  // namespace dz::link
