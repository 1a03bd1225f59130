// The title stage through the scripted host on a copy of the shipped game
// folder: a first start makes a corps in slot 1 and goes on to the
// preparation screen; a start with a corps copies its slot to the working
// file; the start item stays unlit and does nothing without a corps; a
// damaged slot file is refused and shown as unusable.
#include "game/title_scene.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "corps/corps_result.h"
#include "corps/corps_slots.h"
#include "game/game.h"
#include "game/scene_loop.h"
#include "game/map_viewer_scene.h"
#include "game/play_scene.h"
#include "game/prep_scene.h"
#include "game/table_binding.h"
#include "platform/files.h"
#include "records/game_settings.h"
#include "screen/command_routing.h"
#include "shell/app.h"
#include "shell/fonts.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "support/faulty_files.h"
#include "support/game_window.h"
#include "support/page_png.h"
#include "support/scripted_host.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "world/mapview.h"

namespace dz {
namespace {

// Page points of the title and creation screens.
struct Pt {
  int x, y;
};
constexpr Pt kCreateItem{300, 356};
constexpr Pt kStartItem{300, 324};
constexpr Pt kSlot1{467, 173};
constexpr Pt kFirstWeaponType{500, 95};
constexpr Pt kConfirmOk{195, 277};

class TitleSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game = test::ShippedGameDir();
    if (!test::ShippedGameHas({"UNIT.RQA", "OPENNING.BMP"}))
      GTEST_SKIP() << "no shipped game folder in " << game;
    test::CopyShippedGame(dir.path());
    test::OpenGameWindow(host);
    Shell().gameDirectory = dir.path();
    Shell().programDirectory = dir.path();  // the settings file goes there
    Shell().dataDirectory = dir.path();
    Shell().userDirectory = dir.path();
    host.quitAfterPolls = 400000;
    ClearScenes();
    GameTables();
  }
  void TearDown() override {
    ClearScenes();
    ResetMenuRouting();
    TheMapView().Reset();
  }
  // A left or right click at page (x, y) once the virtual clock reaches ms.
  void ClickAt(int64_t ms, Pt p, int button = 0) {
    host.AtMs(ms).MoveTo(p.x + 1, p.y + 1);
    host.AtMs(ms + 50).Click(button, p.x + 1, p.y + 1);
  }
  // Skips the notice and the opening by two clicks from 1 s on; returns
  // the time from which the title menu waits.
  int64_t SkipOpening() {
    ClickAt(1000, {10, 10});
    ClickAt(4000, {10, 10});
    return 8000;
  }
  // The title menu's create item through to a corps in slot 1.
  int64_t CreateCorpsInSlot1(int64_t t) {
    names = {"TESTCORPS", "PLAYER"};
    host.textLineDialog = [this](std::string& text, int) {
      SavePage("title_creation.png");
      if (names.empty()) return false;
      text = names.front();
      names.erase(names.begin());
      return true;
    };
    ClickAt(t, kCreateItem);
    ClickAt(t + 3000, kSlot1);
    ClickAt(t + 6000, kFirstWeaponType);
    ClickAt(t + 9000, kConfirmOk);
    ClickAt(t + 12000, {320, 200});  // the closing message
    return t + 15000;
  }
  int RunStage() { return RunStartUpAndTitle(); }
  // With DZ_PAGE_PNG_DIR set, the last shown page as a picture to look at.
  void SavePage(const std::string& name) {
    if (const char* out = std::getenv("DZ_PAGE_PNG_DIR"))
      test::WritePagePng(host.LastPage(), host.LastColours(), std::string(out) + "/" + name);
  }
  UserCorpsFile ReadSlot(const std::string& name) {
    UserCorpsFile f{};
    EXPECT_EQ(ReadCorpsFile(dir.path(), name, f, 0), CorpsFileStatus::kOk) << name;
    return f;
  }

  std::string game;
  test::TempDir dir;
  test::ScriptedHost host;
  std::vector<std::string> names;
};

TEST_F(TitleSceneTest, FirstStartMakesACorpsInSlotOneAndGoesToPreparation) {
  int64_t t = SkipOpening();
  t = CreateCorpsInSlot1(t);
  ClickAt(t, kStartItem);
  ASSERT_EQ(RunStage(), kScenePreparation);

  // The slot file: fresh header, the headquarters first, 99 empty records.
  const std::string slotBytes = dir.Read("USR_UNT1.RQA");
  ASSERT_EQ(slotBytes.size(), kUserCorpsFileSize);
  const UserCorpsFile f = ReadSlot("USR_UNT1.RQA");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.header.corpsName)), "TESTCORPS");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.header.userName)), "PLAYER");
  EXPECT_EQ(f.header.funds.get(), kNewCorpsFunds);
  EXPECT_EQ(f.header.fuel.get(), kNewCorpsFuel);
  EXPECT_EQ(f.header.materials.get(), kNewCorpsMaterials);
  EXPECT_EQ(f.header.sortieArmy, 0);
  EXPECT_NE(f.header.purchasable[0].get(), 0);
  EXPECT_NE(f.header.creationStamp[1], 0) << "month of the stamp";
  EXPECT_EQ(f.header.creationStamp[5], 0);
  const UserUnitRecord& hq = f.units[0];
  ASSERT_NE(hq.weaponId.get(), 0);
  EXPECT_FALSE(UserUnitChecksumBad(hq));
  EXPECT_GT(hq.members, 0);
  const WorldState& w = GameWorld();
  EXPECT_EQ(w.unitTypes.rows[kHeadquartersType].classLetter, 'D');
  for (int i = 1; i < kUserUnitCount; ++i) EXPECT_EQ(f.units[i].weaponId.get(), 0) << i;
  EXPECT_TRUE(dir.Exists("RQUSER.DSK"));
  EXPECT_EQ(dir.Read("RQUSER.DSK"), UserDiskLabel());

  // The working file is the slot's copy and the live header is its header.
  EXPECT_EQ(dir.Read("USR_UNIT.RQA"), slotBytes);
  const UserCorpsHeader& live = *GameTables().files.live.corps;
  EXPECT_EQ(std::memcmp(&live, &f.header, sizeof live), 0);
  EXPECT_EQ(GameTables().settings()->setupProgress, 1);
  EXPECT_EQ(Title().activeSlot, 1);
  EXPECT_GT(GameWorld().weaponCount, 0) << "catalogues loaded";
}

// One click or key at any point of the opening (the notice fading in, its
// hold, its fade-out, the picture, the credits) reaches the title menu: the
// creation that follows makes the corps.
struct OpeningInput {
  int64_t ms;
  bool key;
};
void PrintTo(const OpeningInput& c, std::ostream* os) { *os << (c.key ? "key at " : "click at ") << c.ms << " ms"; }
class OpeningSkipTest : public TitleSceneTest, public ::testing::WithParamInterface<OpeningInput> {};

TEST_P(OpeningSkipTest, OneClickOrKeyReachesTheTitleMenu) {
  const OpeningInput c = GetParam();
  if (c.key)
    host.AtMs(c.ms).Key(HostKey::Return);
  else
    ClickAt(c.ms, {10, 10});
  const int64_t t = CreateCorpsInSlot1(c.ms + 3000);
  host.AtMs(t).Quit();
  EXPECT_THROW(RunStage(), QuitException);
  EXPECT_TRUE(dir.Exists("USR_UNT1.RQA"));
}

INSTANTIATE_TEST_SUITE_P(Opening, OpeningSkipTest,
                         ::testing::Values(OpeningInput{300, false}, OpeningInput{1500, false},
                                           OpeningInput{1500, true}, OpeningInput{3900, false},
                                           OpeningInput{6000, false}, OpeningInput{12000, false}));

TEST_F(TitleSceneTest, WithoutACorpsTheStartItemIsUnlitAndDoesNothing) {
  int64_t t = SkipOpening();
  ClickAt(t, kStartItem);
  host.AtMs(t + 3000).Quit();
  EXPECT_THROW(RunStage(), QuitException);
  SavePage("title_menu.png");
  EXPECT_FALSE(Title().slotsAvailable);
  EXPECT_EQ(host.LastGameColour(232, 325), 1) << "start item drawn in the box colour";
  EXPECT_NE(host.LastGameColour(220, 353), 1) << "create item shown";
  EXPECT_FALSE(dir.Exists("USR_UNIT.RQA"));
}

// After the closing message of the creation one click brings the title menu
// back: the screens between draw and change colours without waiting for
// more input.
TEST_F(TitleSceneTest, TheClickOnTheClosingMessageBringsBackTheTitleMenu) {
  const int64_t t = CreateCorpsInSlot1(SkipOpening());
  host.AtMs(t).Quit();  // 3 s after that click, nothing more moved or clicked
  EXPECT_THROW(RunStage(), QuitException);
  SavePage("title_after_creation.png");
  EXPECT_TRUE(Title().slotsAvailable);
  EXPECT_EQ(host.LastGameColour(210, 300), 15) << "the menu box's frame";
  bool startShown = false;  // its text in colour 13 now that a corps exists
  for (int x = 216; x < 416 && !startShown; ++x)
    for (int y = 316; y < 332 && !startShown; ++y) startShown = host.LastGameColour(x, y) == 13;
  EXPECT_TRUE(startShown);
}

// A user folder that exists but takes no files: one message naming it per
// try, then the title menu again; nothing is written.
TEST_F(TitleSceneTest, AReadOnlyUserFolderIsReportedOnceAndTheTitleMenuComesBack) {
  struct NoNewFiles : FileSystem {
    int probes = 0;
    int CreateUniqueFile(const std::string&, std::string&) override {
      ++probes;
      return -1;
    }
  } fs;
  Title().files = &fs;
  const int64_t t = SkipOpening();
  ClickAt(t, kCreateItem);
  ClickAt(t + 3000, {320, 200});  // the message: back to the title menu
  ClickAt(t + 6000, kCreateItem);  // and from there once more
  host.AtMs(t + 9000).Quit();      // while the second message waits
  const std::string marker = dir.Read("RQUSER.DSK");
  EXPECT_THROW(RunStage(), QuitException);
  Title().files = nullptr;
  SavePage("title_read_only.png");
  EXPECT_EQ(fs.probes, 2) << "one probe and one message per try";
  // The folder's line in colour 15 inside the message box.
  bool pathShown = false;
  for (int x = 137; x < 300 && !pathShown; ++x)
    for (int y = 190; y < 206 && !pathShown; ++y) pathShown = host.LastGameColour(x, y) == 15;
  EXPECT_TRUE(pathShown);
  EXPECT_EQ(dir.Read("RQUSER.DSK"), marker);
  EXPECT_FALSE(dir.Exists("USR_UNT1.RQA"));
  EXPECT_FALSE(dir.Exists("USR_UNIT.RQA"));
}

TEST_F(TitleSceneTest, AStartWithACorpsCopiesItsSlotAndADamagedSlotIsRefused) {
  // Slot 2 holds a corps; slot 1 is damaged (short), slot 3 has a sortie
  // army out of range.
  UserCorpsFile f{};
  std::memcpy(f.header.corpsName, "SECOND", 6);
  std::memcpy(f.header.userName, "ME", 2);
  f.header.funds = 1234;
  ASSERT_TRUE(WriteCorpsFile(dir.path(), "USR_UNT2.RQA", f));
  ASSERT_TRUE(dir.Write("USR_UNT1.RQA", std::string(100, 'x')));
  UserCorpsFile bad = f;
  bad.header.sortieArmy = 9;
  ASSERT_TRUE(WriteCorpsFile(dir.path(), "USR_UNT3.RQA", bad));
  const std::string damaged = dir.Read("USR_UNT1.RQA");

  ClickAt(SkipOpening(), kStartItem);
  ASSERT_EQ(RunStage(), kScenePreparation);
  const TitleState& t = Title();
  EXPECT_TRUE(t.slots.refused[0]);
  EXPECT_FALSE(t.slots.Used(1));
  EXPECT_TRUE(t.slots.Used(2));
  EXPECT_TRUE(t.slots.refused[2]);
  EXPECT_EQ(t.activeSlot, 2);
  EXPECT_EQ(ReadEnvironInt("GameForces", 0), 2);
  EXPECT_EQ(GameTables().files.live.corps->funds.get(), 1234);
  EXPECT_EQ(dir.Read("USR_UNIT.RQA"), dir.Read("USR_UNT2.RQA"));
  EXPECT_EQ(dir.Read("USR_UNT1.RQA"), damaged) << "a refused file is left as it was";
}

// A result booking replaces the working file and then the active slot's
// file. A kill between the two leaves the slot one booking behind; the next
// start brings it up to date from the working file.
TEST_F(TitleSceneTest, AKillBetweenTheTwoWritesOfABookingIsMendedAtTheNextStart) {
  UserCorpsFile before{};
  std::memcpy(before.header.corpsName, "SECOND", 6);
  std::memcpy(before.header.userName, "ME", 2);
  before.header.funds = 1000;
  before.header.sortieArmy = 1;
  ASSERT_TRUE(WriteCorpsFile(dir.path(), "USR_UNT2.RQA", before));
  ASSERT_TRUE(WriteCorpsFile(dir.path(), kWorkingCorpsFile, before));
  ASSERT_TRUE(dir.Write("DODIZO.INI", "[Environ]\nGameForces=2\n"));
  UserCorpsFile booked = before;
  booked.header.funds = 2500;
  booked.header.sortieArmy = 0;

  // The booking, killed as it is about to put the slot's file in place.
  class KilledBeforeTheSlot : public FileSystem {
    bool RenameFile(const std::string& from, const std::string& to) override {
      if (to.find("USR_UNT2.RQA") != std::string::npos) ::raise(SIGKILL);
      return FileSystem::RenameFile(from, to);
    }
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    KilledBeforeTheSlot fs;
    WriteResultCorps(dir.path(), booked, 2, fs);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  const std::string bookedBytes(reinterpret_cast<const char*>(&booked), sizeof booked);
  ASSERT_EQ(dir.Read(kWorkingCorpsFile), bookedBytes);
  ASSERT_NE(dir.Read("USR_UNT2.RQA"), bookedBytes);

  ClickAt(SkipOpening(), kStartItem);
  ASSERT_EQ(RunStage(), kScenePreparation);
  EXPECT_EQ(Title().activeSlot, 2);
  EXPECT_EQ(dir.Read("USR_UNT2.RQA"), bookedBytes);
  EXPECT_EQ(dir.Read(kWorkingCorpsFile), bookedBytes);
  EXPECT_EQ(GameTables().files.live.corps->funds.get(), 2500);
  EXPECT_EQ(Title().slots.header[1].funds.get(), 2500);
}

// The pixels a CP932 text drawn by the title stage's writer leaves at
// (x, y), to look for on the shown pages.
class TextOnPage {
 public:
  TextOnPage(int x, int y, const std::string& text, int colour) : x_(x), y_(y) {
    ScreenPage& page = Pages().DrawPage();
    const ScreenPage saved = page;
    std::memset(page.pixels, kUnset, sizeof page.pixels);
    DrawSjisText(x, y, text.c_str(), colour, 14);
    w_ = 0;
    for (int yy = 0; yy < kHeight; ++yy)
      for (int xx = 0; x + xx < 640; ++xx) {
        const uint8_t v = page.At(x + xx, y + yy);
        want_.push_back(v);
        if (v != kUnset) w_ = std::max(w_, xx + 1);
      }
    page = saved;
  }
  bool ShownOn(const ScreenPage& page) const {
    const int stride = 640 - x_;
    for (int yy = 0; yy < kHeight; ++yy)
      for (int xx = 0; xx < w_; ++xx) {
        const uint8_t v = want_[static_cast<size_t>(yy * stride + xx)];
        if (v != kUnset && page.At(x_ + xx, y_ + yy) != v) return false;
      }
    return w_ > 0;
  }

 private:
  static constexpr uint8_t kUnset = 0xEE;
  static constexpr int kHeight = 20;
  int x_, y_, w_ = 0;
  std::vector<uint8_t> want_;
};

// A catalogue that does not hold every weapon the rules name (186 records,
// the launched weapons 380 to 384 missing) is refused where it comes in,
// and the message names it.
TEST_F(TitleSceneTest, ACatalogueWithoutTheLaunchedWeaponsIsRefusedByName) {
  UserCorpsFile f{};
  std::memcpy(f.header.corpsName, "SECOND", 6);
  std::memcpy(f.header.userName, "ME", 2);
  ASSERT_TRUE(WriteCorpsFile(dir.path(), "USR_UNT2.RQA", f));
  ASSERT_TRUE(dir.Write("UNIT.RQA", dir.Read("UNIT.RQA").substr(0, 48005)));

  ClickAt(SkipOpening(), kStartItem);
  EXPECT_EQ(RunStage(), kSceneEnd);
  std::string want = LoadResStringUtf8(kStrDataFileUnreadable);
  want.replace(want.find("%s"), 2, "UNIT.RQA");
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_EQ(host.messageBoxes[0].text, want);
  EXPECT_EQ(GameWorld().weaponCount, 0);
}

// A zero-filled catalogue of the right length holds none of what the rules
// need (launched weapons, a headquarters, named land with bases): it is
// refused by name.
// With only a damaged corps file the start item stays unlit, and the title
// says which slot's file is damaged.
TEST_F(TitleSceneTest, TheTitleSaysWhyTheStartIsUnavailable) {
  ASSERT_TRUE(dir.Write("USR_UNT3.RQA", std::string(100, 'x')));
  std::string text = LoadResString(kStrSlotDamaged);
  text.replace(text.find("%d"), 2, "3");
  const TextOnPage reason((640 - 8 * static_cast<int>(text.size())) / 2, 270, text, 13);
  bool shown = false;
  host.eachPass = [&] { shown = shown || reason.ShownOn(host.LastPage()); };
  host.AtMs(SkipOpening() + 2000).Quit();
  EXPECT_THROW(RunStage(), QuitException);
  SavePage("title_damaged_slot.png");
  EXPECT_FALSE(Title().slotsAvailable);
  EXPECT_TRUE(shown);
}

class ZeroFilledCatalogueTest : public TitleSceneTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ZeroFilledCatalogueTest, IsRefusedByName) {
  UserCorpsFile f{};
  std::memcpy(f.header.corpsName, "SECOND", 6);
  std::memcpy(f.header.userName, "ME", 2);
  ASSERT_TRUE(WriteCorpsFile(dir.path(), "USR_UNT2.RQA", f));
  const std::string name = GetParam();
  ASSERT_TRUE(dir.Write(name, std::string(dir.Read(name).size(), '\0')));
  ClickAt(SkipOpening(), kStartItem);
  EXPECT_EQ(RunStage(), kSceneEnd);
  std::string want = LoadResStringUtf8(kStrDataFileUnreadable);
  want.replace(want.find("%s"), 2, name);
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_EQ(host.messageBoxes[0].text, want);
}

INSTANTIATE_TEST_SUITE_P(Catalogues, ZeroFilledCatalogueTest, ::testing::Values("UNIT.RQA", "MARK.RQA", "LANDTYPE.RQA"));

// A catalogue of random bytes of the right length: its records fail the
// record check, so the quick play names the catalogue (not the map) and the
// user-disk creation names it and goes back to the title menu.
class RandomCatalogueTest : public TitleSceneTest {
 protected:
  void SetUp() override {
    TitleSceneTest::SetUp();
    if (IsSkipped()) return;
    std::string bytes = dir.Read("UNIT.RQA");
    std::mt19937 gen(25);
    for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
    ASSERT_TRUE(dir.Write("UNIT.RQA", bytes));
    ASSERT_TRUE(ReadWeaponTypeOffers(std::vector<uint8_t>(bytes.begin(), bytes.end())).empty());
  }
};

TEST_F(RandomCatalogueTest, TheQuickPlayNamesTheCatalogue) {
  host.AtMs(3000).Quit();
  RegisterInterimPlayScenes();
  EXPECT_THROW(RunSceneLoop(), QuitException);
  EXPECT_FALSE(MapViewer().mapLoaded);
  EXPECT_EQ(GameWorld().failedDataFile, "UNIT.RQA");
}

TEST_F(RandomCatalogueTest, TheUserDiskCreationNamesTheCatalogue) {
  std::string want = LoadResString(kStrDataFileUnreadable);
  want.replace(want.find("%s"), 2, "UNIT.RQA");
  const TextOnPage text(137, 174, want, 13);
  bool named = false;
  host.eachPass = [&] { named = named || text.ShownOn(host.LastPage()); };
  const int64_t t = CreateCorpsInSlot1(SkipOpening());
  host.AtMs(t + 2000).Quit();
  EXPECT_THROW(RunStage(), QuitException);
  EXPECT_TRUE(named);
  EXPECT_FALSE(dir.Exists("USR_UNT1.RQA"));
}

// The name boxes say which field they are for and the limit; an empty
// name is told inside the panel and asked for again.
TEST_F(TitleSceneTest, TheNameBoxesAreLabelledAndAnEmptyNameIsTold) {
  const TextOnPage empty(101, 270, LoadResString(kStrNameEmpty), 13);
  std::vector<std::string> prompts;
  bool told = false;
  names = {"", "TESTCORPS", "PLAYER"};
  host.eachPass = [&] { told = told || empty.ShownOn(host.LastPage()); };
  host.textLineDialog = [&](std::string& text, int) {
    prompts.push_back(host.textLinePrompt);
    if (names.empty()) return false;
    text = names.front();
    names.erase(names.begin());
    return true;
  };
  int64_t t = SkipOpening();
  ClickAt(t, kCreateItem);
  ClickAt(t + 3000, kSlot1);
  ClickAt(t + 6000, kFirstWeaponType);
  ClickAt(t + 9000, kConfirmOk);
  ClickAt(t + 12000, {320, 200});
  host.AtMs(t + 15000).Quit();
  EXPECT_THROW(RunStage(), QuitException);
  const std::string limit = LoadResStringUtf8(kStrNameLimit);
  ASSERT_EQ(prompts.size(), 3u);
  EXPECT_EQ(prompts[0], "軍団名" + limit);
  EXPECT_EQ(prompts[1], "軍団名" + limit) << "asked again after the empty name";
  EXPECT_EQ(prompts[2], "ユーザー名" + limit);
  EXPECT_TRUE(told);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReadSlot("USR_UNT1.RQA").header.corpsName)), "TESTCORPS");
}

// A right click in the weapon-type chooser goes back to the slot choice
// with no message and nothing written; the corps is then made as usual.
TEST_F(TitleSceneTest, ARightClickInTheWeaponTypeChooserGoesBackToTheSlotChoice) {
  std::string unreadable = LoadResString(kStrDataFileUnreadable);
  unreadable.replace(unreadable.find("%s"), 2, "UNIT.RQA");
  const TextOnPage text(137, 174, unreadable, 13);
  bool named = false;
  host.eachPass = [&] { named = named || text.ShownOn(host.LastPage()); };
  names = {"TESTCORPS", "PLAYER", "SECOND", "ME"};
  host.textLineDialog = [this](std::string& line, int) {
    if (names.empty()) return false;
    line = names.front();
    names.erase(names.begin());
    return true;
  };
  int64_t t = SkipOpening();
  ClickAt(t, kCreateItem);
  ClickAt(t + 3000, kSlot1);
  ClickAt(t + 6000, kFirstWeaponType, 1);  // the right click
  ClickAt(t + 9000, kSlot1);
  ClickAt(t + 12000, kFirstWeaponType);
  ClickAt(t + 15000, kConfirmOk);
  ClickAt(t + 18000, {320, 200});
  ClickAt(t + 21000, kStartItem);
  EXPECT_EQ(RunStage(), kScenePreparation);
  EXPECT_FALSE(named);
  EXPECT_TRUE(names.empty()) << "the names were asked for twice";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReadSlot("USR_UNT1.RQA").header.corpsName)), "SECOND");
}

// A slot file that cannot be written says why and what to do inside the
// box (no text reaches the box's right edge), and no slot is made.
class CreationWriteFaultTest : public TitleSceneTest, public ::testing::WithParamInterface<test::FileFault> {};

TEST_P(CreationWriteFaultTest, TheBoxNamesTheCauseAndNoSlotIsMade) {
  test::FaultyFiles files(GetParam());
  const TextOnPage cause(137, 174, LoadResString(test::FaultText(GetParam(), 0)), 15);
  const std::string text = LoadResString(kStrWriteAdvice);
  const size_t cut = text.find('|');
  ASSERT_NE(cut, std::string::npos) << "the advice takes two lines";
  const TextOnPage advice(137, 198, text.substr(0, cut), 13), advice2(137, 222, text.substr(cut + 1), 13);
  bool named = false, advised = false, crossed = false;
  host.eachPass = [&] {
    const ScreenPage& page = host.LastPage();
    if (!cause.ShownOn(page)) return;
    named = true;
    advised = advised || (advice.ShownOn(page) && advice2.ShownOn(page));
    // The box's right edge, x 520 to 538, is as plain on every row as on
    // its top row inside the frame.
    for (int y = 126; y <= 274; ++y)
      for (int x = 520; x <= 538; ++x) crossed = crossed || page.At(x, y) != page.At(x, 126);
  };
  const int64_t t = CreateCorpsInSlot1(SkipOpening());
  host.AtMs(t).Quit();
  EXPECT_THROW(RunStage(), QuitException);
  EXPECT_TRUE(named);
  EXPECT_TRUE(advised);
  EXPECT_FALSE(crossed) << "a line runs past the box's frame";
  EXPECT_FALSE(dir.Exists("USR_UNT1.RQA"));
}

INSTANTIATE_TEST_SUITE_P(Faults, CreationWriteFaultTest,
                         ::testing::Values(test::FileFault::kDiskFull, test::FileFault::kReadOnly,
                                           test::FileFault::kFolderGone));

// The whole road: start, title, a new corps, the standard game, MAP01 from
// the list, the hint to buy first, a country, automatic deployment, the
// start; the play scene registered then runs.
TEST_F(TitleSceneTest, WholeRoadFromTheTitleToTheStartOfTheGame) {
  int64_t t = SkipOpening();
  t = CreateCorpsInSlot1(t);
  ClickAt(t, kStartItem);
  t += 6000;
  host.AtMs(t).Key(HostKey::Space);  // the standard game, from the popup
  host.QueuePopupAnswer(33000);
  host.AtMs(t + 4000).Key(HostKey::Space);  // the map list: MAP01
  ClickAt(t + 5500, {200, 64});
  host.AtMs(t + 9000).Key(HostKey::Space);   // the fresh corps' hint to buy first
  host.AtMs(t + 10000).Key(HostKey::Return); // closes it
  host.AtMs(t + 12000).Key(HostKey::Space);  // the first country
  ClickAt(t + 13500, {560, 220});
  host.AtMs(t + 15000).Key(HostKey::Return);  // the notice on purchases during a sortie
  host.AtMs(t + 17000).Key(HostKey::Space);  // automatic deployment
  host.AtMs(t + 18500).Key(HostKey::Return);
  host.AtMs(t + 22000).Key(HostKey::Space);  // start
  ClickAt(t + 23500, {560, 280});
  int played = 0;
  RegisterTitleScene();
  RegisterPrepScene();
  RegisterScene(kScenePlay, [&] {
    ++played;
    SavePage("road_prepared.png");
    return kSceneEnd;
  });
  RunSceneLoop();
  EXPECT_EQ(played, 1);
  const WorldState& w = GameWorld();
  ASSERT_GE(w.OwnArmy(), 1);
  EXPECT_EQ(w.unit(ArmyFirstUnit(w.OwnArmy())).typeIndex, kHeadquartersType);
  EXPECT_NE(GameTables().settings()->setupProgress & kSetupConfirmed, 0);
  EXPECT_EQ(MenuRouting().ActiveScreenKind, kScreenKindSetup);
}

// The same road into the play scene itself: it takes over the tables the
// preparation screen left and runs until the window closes.
TEST_F(TitleSceneTest, WholeRoadEndsInTheRunningPlayScene) {
  int64_t t = SkipOpening();
  t = CreateCorpsInSlot1(t);
  ClickAt(t, kStartItem);
  t += 6000;
  host.AtMs(t).Key(HostKey::Space);
  host.QueuePopupAnswer(33000);
  host.AtMs(t + 4000).Key(HostKey::Space);
  ClickAt(t + 5500, {200, 64});
  host.AtMs(t + 9000).Key(HostKey::Space);    // the fresh corps' hint to buy first
  host.AtMs(t + 10000).Key(HostKey::Return);  // closes it
  host.AtMs(t + 12000).Key(HostKey::Space);   // the country menu
  ClickAt(t + 13500, {560, 220});
  host.AtMs(t + 15000).Key(HostKey::Return);
  host.AtMs(t + 17000).Key(HostKey::Space);
  host.AtMs(t + 18500).Key(HostKey::Return);
  host.AtMs(t + 22000).Key(HostKey::Space);
  ClickAt(t + 23500, {560, 280});
  host.AtMs(t + 43000).Quit();
  RegisterInterimPlayScenes();
  RegisterTitleScene();
  RegisterPrepScene();
  EXPECT_THROW(RunSceneLoop(), QuitException);
  SavePage("road_playing.png");
  EXPECT_EQ(MenuRouting().ActiveScreenKind, kScreenKindGame) << "the play scene runs";
  const WorldState& w = GameWorld();
  ASSERT_GE(w.OwnArmy(), 1);
  EXPECT_EQ(w.unit(ArmyFirstUnit(w.OwnArmy())).typeIndex, kHeadquartersType);
  EXPECT_GT(w.unit(ArmyFirstUnit(w.OwnArmy())).members, 0);
}

// The zoom and the game speed the player left on the preparation screen are
// in the settings file at exit, and the next start of the application shows
// the preparation screen at that zoom and runs at that speed.
TEST_F(TitleSceneTest, ZoomAndSpeedLeftOnThePreparationScreenComeBackAtTheNextStart) {
  SetFontCreator([] { return true; });
  test::TempDir lockDir;
  AppOptions options;
  options.programDirectory = dir.path();
  options.lockPath = lockDir.File("lock");
  options.socketsAvailable = [] { return true; };
  {
    int64_t t = SkipOpening();
    t = CreateCorpsInSlot1(t);
    ClickAt(t, kStartItem);
    host.gameSpeedDialog = [](int) { return 7; };
    host.AtMs(t + 6000).Command(32850);  // zoom 2
    host.AtMs(t + 8000).Command(32860);  // the speed box: 7
    host.AtMs(t + 11000).Quit();
    CZlkwApp app(host, options);
    EXPECT_EQ(app.InitInstance(), 0);
    EXPECT_EQ(app.startResult(), CZlkwApp::StartResult::Quit);
    EXPECT_EQ(MenuRouting().ActiveScreenKind, kScreenKindSetup) << "quit on the preparation screen";
    EXPECT_EQ(TheMapView().zoom, 2);
    app.ExitInstance();
  }
  const std::string ini = dir.Read("DODIZO.INI");
  EXPECT_NE(ini.find("GameSpeed=7"), std::string::npos) << ini;
  EXPECT_NE(ini.find("GameMapMode=2"), std::string::npos) << ini;
  {
    Game second;  // nothing of the first run but its files
    test::ScriptedHost h;
    h.client = {0, 0, 640, 400};
    h.quitAfterPolls = 400000;
    h.SetEventSink(&AppEventSink());
    h.AtMs(1000).MoveTo(11, 11);
    h.AtMs(1050).Click(0, 11, 11);
    h.AtMs(4000).MoveTo(11, 11);
    h.AtMs(4050).Click(0, 11, 11);
    h.AtMs(8000).MoveTo(kStartItem.x + 1, kStartItem.y + 1);
    h.AtMs(8050).Click(0, kStartItem.x + 1, kStartItem.y + 1);
    h.AtMs(14000).Quit();
    CZlkwApp app(h, options);
    EXPECT_EQ(app.InitInstance(), 0);
    EXPECT_EQ(MenuRouting().ActiveScreenKind, kScreenKindSetup);
    EXPECT_EQ(TheMapView().zoom, 2);
    EXPECT_EQ(GetGameSpeed(), 7);
    app.ExitInstance();
    TheMapView().Reset();
    ResetMenuRouting();
  }
  SetFontCreator(nullptr);
}


// Every kept setting changed through its menu command during play comes back
// at the next start of the application: the settings file holds all nine
// keys with the new values, and the second run starts with them.
TEST_F(TitleSceneTest, SettingsChangedByTheirMenuCommandsInPlayComeBackAtTheNextStart) {
  SetFontCreator([] { return true; });
  test::TempDir lockDir;
  AppOptions options;
  options.programDirectory = dir.path();
  options.lockPath = lockDir.File("lock");
  options.socketsAvailable = [] { return true; };
  const HostRect moved{40, 30, 1040, 670};
  uint8_t optionsBefore = 0, displayBefore = 0;
  {
    int64_t t = SkipOpening();
    t = CreateCorpsInSlot1(t);
    ClickAt(t, kStartItem);
    t += 6000;
    host.AtMs(t).Key(HostKey::Space);
    host.QueuePopupAnswer(33000);
    host.AtMs(t + 4000).Key(HostKey::Space);
    ClickAt(t + 5500, {200, 64});
    host.AtMs(t + 9000).Key(HostKey::Space);
    host.AtMs(t + 10000).Key(HostKey::Return);
    host.AtMs(t + 12000).Key(HostKey::Space);
    ClickAt(t + 13500, {560, 220});
    host.AtMs(t + 15000).Key(HostKey::Return);
    host.AtMs(t + 17000).Key(HostKey::Space);
    host.AtMs(t + 18500).Key(HostKey::Return);
    host.AtMs(t + 22000).Key(HostKey::Space);
    ClickAt(t + 23500, {560, 280});
    t += 30000;  // the play scene runs
    host.eachPass = [&, done = false]() mutable {
      if (done || MenuRouting().ActiveScreenKind != kScreenKindGame) return;
      done = true;
      optionsBefore = GameTables().settings()->options;
      displayBefore = GameTables().settings()->displayOptions;
      TheApp()->SetSavedPlacement(moved);  // the window moved and resized
    };
    host.gameSpeedDialog = [](int) { return 3; };
    const int commands[] = {32817, 32818, 32776, 32864, 32778, 32862, 32849, 32860};
    for (int id : commands) host.AtMs(t += 2000).Command(id);
    host.AtMs(t += 2000).Command(32798);  // the news filter: hide the first kind
    ClickAt(t += 1500, {200, 72});
    ClickAt(t += 1500, {200, 72}, 1);
    host.AtMs(t + 4000).Quit();
    CZlkwApp app(host, options);
    EXPECT_EQ(app.InitInstance(), 0);
    EXPECT_EQ(app.startResult(), CZlkwApp::StartResult::Quit);
    EXPECT_EQ(MenuRouting().ActiveScreenKind, kScreenKindGame) << "quit during play";
    app.ExitInstance();
    host.eachPass = nullptr;
    TheMapView().Reset();
    ResetMenuRouting();
  }
  const uint8_t optionsAfter = optionsBefore ^ (kOptionSoundEffects | kOptionMusic | kOptionHexFrames);
  const uint8_t displayAfter = displayBefore ^ (kDisplaySimpleBattles | kDisplayOtherBattles | kDisplayViewFixed);
  const std::string ini = dir.Read("DODIZO.INI");
  const std::string keys[] = {
      "GameSpeed=3",
      "GameEnvG=" + std::to_string(displayAfter),
      "GameEnvP=" + std::to_string(optionsAfter),
      "GameMapMode=1",
      "GameDispNews=1",
      "PlacementLeft=40",
      "PlacementTop=30",
      "PlacementRight=1040",
      "PlacementBottom=670",
  };
  for (const std::string& key : keys) EXPECT_NE(ini.find(key + "\n"), std::string::npos) << key << "\n" << ini;
  {
    Game second;  // nothing of the first run but its files
    test::ScriptedHost h;
    h.client = {0, 0, 640, 400};
    h.quitAfterPolls = 400000;
    h.SetEventSink(&AppEventSink());
    h.AtMs(1000).MoveTo(11, 11);
    h.AtMs(1050).Click(0, 11, 11);
    h.AtMs(4000).MoveTo(11, 11);
    h.AtMs(4050).Click(0, 11, 11);
    h.AtMs(8000).MoveTo(kStartItem.x + 1, kStartItem.y + 1);
    h.AtMs(8050).Click(0, kStartItem.x + 1, kStartItem.y + 1);
    h.AtMs(14000).Quit();
    CZlkwApp app(h, options);
    EXPECT_EQ(app.InitInstance(), 0);
    EXPECT_EQ(MenuRouting().ActiveScreenKind, kScreenKindSetup);
    EXPECT_EQ(GameTables().settings()->options, optionsAfter);
    EXPECT_EQ(GameTables().settings()->displayOptions, displayAfter);
    EXPECT_EQ(TheMapView().zoom, 1);
    EXPECT_EQ(GetGameSpeed(), 3);
    EXPECT_EQ(Shell().gameDispNews, 1);
    EXPECT_EQ(h.placedWindow.left, moved.left);
    EXPECT_EQ(h.placedWindow.top, moved.top);
    EXPECT_EQ(h.placedWindow.right, moved.right);
    EXPECT_EQ(h.placedWindow.bottom, moved.bottom);
    app.ExitInstance();
    TheMapView().Reset();
    ResetMenuRouting();
  }
  SetFontCreator(nullptr);
}

}  // namespace
}  // namespace dz
