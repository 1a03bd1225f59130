// A small game played through the scene loop to a defeat and to a
// victory, each followed by the result screen: the first shipped map with
// only the own corps (deployed by the automatic deployment from a corps
// file) and the enemy's headquarters on it. Afterwards the working corps
// file and the active slot's file hold exactly the money, the losses and
// the sorties of the game, field by field. The result pages are written
// as pictures when DZ_WRITE_PNG names a folder.
#include "game/result_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corps/corps_slots.h"
#include "game/game.h"
#include "game/play_scene.h"
#include "game/scene_loop.h"
#include "game/table_binding.h"
#include "records/shared_block.h"
#include "screen/command_routing.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screens/setup_steps.h"
#include "shell/app.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "shell/res_strings.h"
#include "support/faulty_files.h"
#include "support/game_window.h"
#include "support/multi_line_box.h"
#include "support/page_png.h"
#include "support/scripted_host.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "platform/files.h"
#include "world/mapview.h"
#include "world/renderer.h"
#include "world/weapons.h"

namespace dz {
namespace {

constexpr int kOwn = 1, kEnemy = 2;
constexpr int64_t kEndMs = 3000;  // the outcome is decided then

class ResultSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"}))
      GTEST_SKIP() << "no shipped game folder";
    test::OpenGameWindow(host);
    Shell().dataDirectory = test::ShippedGameDir();
    Shell().userDirectory = dir.path();
    LoadGamePalette();  // the colours the game leaves for the result screen
    host.quitAfterPolls = 400000;
    ClearScenes();
    block.assign(kSharedGameBlockSize, 0);
    savedBlock = WorkAreas().sharedGameBlock;
    WorkAreas().sharedGameBlock = block.data();
  }
  void TearDown() override {
    WorkAreas().sharedGameBlock = savedBlock;
    ClearScenes();
    ResetMenuRouting();
    TheMapView().Reset();
    MapRenderer().Reset();
  }

  // MAP01 as a standard game for army 1: the corps deployed automatically
  // (its headquarters and five more units), the enemy left with its
  // headquarters alone, the other armies out of the game.
  void SetUpSortie() {
    TableBinding& b = GameTables();
    ASSERT_EQ(LoadInterimGame(b, 1), 0);
    WorldState& w = GameWorld();
    SetupContext c;
    c.world = b.world;
    c.files = &b.files;
    c.dataDirectory = test::ShippedGameDir();
    c.userDirectory = dir.path();
    for (int a = 1; a <= kArmyCount; ++a) {
      if (a != kEnemy) ClearArmyUnits(c, a - 1);
      if (a > kEnemy) c.Armies()[a - 1].status = kArmyNotDeployed;
    }
    int enemyHq = -1;
    for (int i = ArmyFirstUnit(kEnemy); i < ArmyFirstUnit(kEnemy) + kUnitsPerArmy; ++i) {
      UnitRecord& u = w.unit(i);
      if (u.members != 0 && u.typeIndex == kHeadquartersType && enemyHq < 0) {
        enemyHq = i;
        std::memset(u.cargo, 0, sizeof u.cargo);
        continue;
      }
      if (u.OnMap()) w.map.flags[u.CellIndex()] &= static_cast<uint8_t>(~kFlagArmyMask);
      std::memset(&u, 0, sizeof u);
      u.x = u.y = kOffMap;
    }
    ASSERT_GE(enemyHq, 0);
    enemyHeadquarters = enemyHq;

    // The corps: the headquarters and five units of the first weapon type.
    std::vector<uint8_t> cat;
    ASSERT_TRUE(ReadWholeFile(FindFileNoCase(test::ShippedGameDir(), "UNIT.RQA"), cat));
    const uint8_t stamp[6] = {26, 12, 19, 10, 30, 0};
    UserCorpsHeader h;
    BuildNewCorpsHeader(h, "RESULT", "TESTER", stamp, false, false, cat, ReadWeaponTypeOffers(cat)[0].k);
    UserUnitRecord hq;
    ASSERT_TRUE(MakeFirstUnit(h, cat, w.unitTypes, hq));
    UserCorpsFile f;
    BuildNewCorpsFile(f, h, &hq);
    int at = 1;
    for (int i = 0; i < kPurchasableWeapons && at <= 5; ++i) {
      const int id = h.purchasable[i].get();
      WeaponRecord rec;
      if (id == 0 || PeekWeaponRecord(w, id, rec) != 0 || rec.typeIndex == kHeadquartersType) continue;
      UserUnitRecord& r = f.units[at];
      std::memcpy(r.name, w.unitTypes.rows[rec.typeIndex].name, sizeof r.name);
      r.weaponId = static_cast<uint16_t>(id);
      r.members = rec.members;
      r.strength = static_cast<uint8_t>(rec.members * rec.memberStrength);
      r.experience = static_cast<uint8_t>(45 * at);  // grades F to E and up
      r.sorties = at == 2 ? 255 : static_cast<uint8_t>(at - 1);
      r.serial = static_cast<uint16_t>(at);
      SetUserUnitChecksum(r);
      ++at;
    }
    // One record that stays at home.
    f.units[at] = f.units[1];
    f.units[at].serial = 77;
    SetUserUnitChecksum(f.units[at]);
    ASSERT_TRUE(WriteCorpsFile(dir.path(), kWorkingCorpsFile, f));
    c.Corps() = f.header;
    c.Flags() = 0x0F;
    ASSERT_EQ(AutoDeployCorps(c), 0);
    ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, before, 0), CorpsFileStatus::kOk);
    int deployed = 0;
    for (const UserUnitRecord& r : before.units) deployed += r.deployedRef != 0;
    ASSERT_GE(deployed, 3);
    ASSERT_EQ(w.unit(ArmyFirstUnit(kOwn)).typeIndex, kHeadquartersType);
    // Leave one record at home: take its unit off again.
    if (before.units[at].deployedRef != 0) {
      UnitRecord& spare = w.unit(before.units[at].deployedRef - 1);
      w.map.flags[spare.CellIndex()] &= static_cast<uint8_t>(~kFlagArmyMask);
      std::memset(&spare, 0, sizeof spare);
      spare.x = spare.y = kOffMap;
      before.units[at].deployedRef = 0;
      SetUserUnitChecksum(before.units[at]);
    }

    // On the sortie: the header says so, the army holds the corps' money.
    before.header.sortieArmy = kOwn;
    std::memcpy(before.header.sortieMapName, "MAP01", 5);
    ASSERT_TRUE(WriteCorpsFile(dir.path(), kWorkingCorpsFile, before));
    ASSERT_TRUE(WriteCorpsFile(dir.path(), CorpsSlotFileName(3), before));
    c.Corps() = before.header;
    Title().activeSlot = 3;
    ArmyRecord& own = c.Armies()[kOwn - 1];
    own.funds = 8000;
    own.fuel = 4321;
    own.materials = 6543;
    own.bonus = 1500;
    GameTables().settings()->setupProgress = 0x3F;
  }

  // Scene 1 goes straight to the game; scene 2 ends the loop. The outcome
  // is made at kEndMs: the own or the enemy headquarters is lost. The
  // result screen's pages run until a click a while after it starts.
  void PlayTo(int outcome) {
    SetGameSpeed(10);
    bool decided = false;
    int resultPoll = -1;
    bool clicked = false;
    const char* png = std::getenv("DZ_WRITE_PNG");
    const std::string name = outcome == kSceneDefeat ? "defeat" : "victory";
    host.eachPass = [&, png, name] {
      WorldState& w = GameWorld();
      if (!decided && PlayScene().running && host.NowMs() >= kEndMs) {
        decided = true;
        const int hq = outcome == kSceneDefeat ? ArmyFirstUnit(kOwn) : enemyHeadquarters;
        ASSERT_EQ(w.unit(hq).typeIndex, kHeadquartersType);
        w.unit(hq).members = 0;
      }
      if (resultPoll < 0) return;
      const int since = host.polls - resultPoll;
      for (int k = 1; png && k <= 7; ++k)
        if (since == 185 * k)
          test::WritePagePng(host.LastPage(), host.LastColours(),
                             std::string(png) + "/result_" + name + "_" + std::to_string(k) + ".png");
      if (!clicked && since >= 1400) {
        clicked = true;
        host.Now().Click(0, 320, 200);
      }
    };
    RegisterScene(kSceneTitle, [] { return static_cast<int>(kScenePlay); });
    RegisterScene(kScenePlay, [] { return RunGame(); });
    for (int s : {kSceneDefeat, kSceneVictory})
      RegisterScene(s, [&, s] {
        scene = s;
        unitsAtEnd = std::make_unique<UnitTable>(GameWorld().units);
        armyAtEnd = reinterpret_cast<ArmyRecord*>(GameTables().files.live.armies)[kOwn - 1];
        resultPoll = host.polls;
        return ShowGameResult(&report);
      });
    RegisterScene(kScenePreparation, [&] {
      backAtPreparation = true;
      return static_cast<int>(kSceneEnd);
    });
    RunSceneLoop();
    host.eachPass = nullptr;
  }

  // The corps file after the game against the records before it and the
  // units at the end, field by field.
  void CheckCorpsFile(bool won) {
    UserCorpsFile after;
    ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, after, 0), CorpsFileStatus::kOk);
    EXPECT_EQ(dir.Read(CorpsSlotFileName(3)), dir.Read(kWorkingCorpsFile)) << "the slot holds the same corps";
    const UserCorpsHeader& h = after.header;
    const int32_t funds = won ? std::min<int32_t>(armyAtEnd.funds.get() + armyAtEnd.bonus.get(), 999999)
                              : before.header.funds.get();
    EXPECT_EQ(h.funds.get(), funds);
    EXPECT_EQ(h.fuel.get(), std::clamp<int32_t>(armyAtEnd.fuel.get(), 0, 999999));
    EXPECT_EQ(h.materials.get(), std::clamp<int32_t>(armyAtEnd.materials.get(), 0, 999999));
    EXPECT_EQ(report.money.balance[kStockFunds], funds - before.header.funds.get());
    EXPECT_EQ(h.sortieArmy, 0);
    for (uint8_t b : h.sortieMapName) EXPECT_EQ(b, 0);
    EXPECT_EQ(std::memcmp(h.corpsName, before.header.corpsName, 16), 0);
    EXPECT_EQ(std::memcmp(&GameTables().files.live.corps->funds, &h.funds, 12), 0) << "the live header too";

    std::map<int, const UserUnitRecord*> bySerial;  // the serials are unique in this corps
    for (const UserUnitRecord& r : after.units)
      if (r.weaponId.get() != 0) bySerial[r.serial.get()] = &r;
    int lost = 0, survived = 0, lastWeapon = 0;
    for (const UserUnitRecord& r : after.units) {
      if (r.weaponId.get() == 0) {
        lastWeapon = 1000;
        continue;
      }
      EXPECT_GE(r.weaponId.get(), lastWeapon) << "sorted, the empty records last";
      lastWeapon = r.weaponId.get();
      EXPECT_EQ(r.deployedRef, 0);
      EXPECT_FALSE(UserUnitChecksumBad(r));
    }
    for (int n = 0; n < kUserUnitCount; ++n) {
      const UserUnitRecord& was = before.units[n];
      if (was.weaponId.get() == 0) continue;
      SCOPED_TRACE(n);
      auto it = bySerial.find(was.serial.get());
      if (was.deployedRef == 0) {
        ASSERT_NE(it, bySerial.end());
        EXPECT_EQ(std::memcmp(it->second, &was, sizeof was), 0) << "a record at home is as it was";
        continue;
      }
      const UnitRecord& u = unitsAtEnd->units[was.deployedRef - 1];
      if (u.members == 0) {
        EXPECT_EQ(it, bySerial.end()) << "a destroyed unit is lost to the corps";
        ++lost;
        continue;
      }
      ++survived;
      ASSERT_NE(it, bySerial.end());
      const UserUnitRecord& r = *it->second;
      EXPECT_EQ(r.weaponId.get(), was.weaponId.get());
      EXPECT_EQ(std::memcmp(r.name, was.name, 16), 0);
      EXPECT_EQ(r.members, u.members);
      EXPECT_EQ(r.strength, u.strength);
      EXPECT_EQ(r.fuel.get(), u.fuel.get());
      EXPECT_EQ(r.experience, u.experience);
      EXPECT_EQ(r.pack, u.pack);
      EXPECT_EQ(r.sorties, was.sorties == 255 ? 255 : was.sorties + 1);
    }
    EXPECT_EQ(report.totals.survived, survived);
    EXPECT_EQ(report.totals.destroyed, lost);
    EXPECT_EQ(report.totals.sortied, survived + lost);
    if (!won) {
      EXPECT_GE(lost, 1) << "the defeat lost the headquarters";
    }
  }

  test::TempDir dir;
  test::ScriptedHost host;
  std::vector<uint8_t> block;
  uint8_t* savedBlock = nullptr;
  UserCorpsFile before{};
  int enemyHeadquarters = -1;
  int scene = 0;
  bool backAtPreparation = false;
  std::unique_ptr<UnitTable> unitsAtEnd;
  ArmyRecord armyAtEnd{};
  ResultScreenReport report;
};

// The stage marks a whole-process run reads (DODIZO_TRACE): the outcome the
// result screen shows, then its booking into the corps file.
class TraceToFile {
 public:
  TraceToFile() { setenv("DODIZO_TRACE", dir_.File("trace").c_str(), 1); }
  ~TraceToFile() { unsetenv("DODIZO_TRACE"); }
  // The stage names in order, each followed by a space.
  std::string Stages() const {
    std::string out, text = dir_.Read("trace");
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      const size_t space = text.find(' ', at);
      if (space < end) out += text.substr(space + 1, end - space - 1) + " ";
      at = end + 1;
    }
    return out;
  }

 private:
  test::TempDir dir_;
};

TEST_F(ResultSceneTest, ADefeatLosesTheHeadquartersAndGivesBackTheFunds) {
  SetUpSortie();
  TraceToFile trace;
  PlayTo(kSceneDefeat);
  EXPECT_NE(trace.Stages().find("game-end result-lost result-booked "), std::string::npos) << trace.Stages();
  EXPECT_EQ(scene, kSceneDefeat);
  EXPECT_TRUE(backAtPreparation);
  EXPECT_EQ(report.read, ResultReadStatus::kOk);
  EXPECT_EQ(report.write, ResultWriteStatus::kWritten);
  EXPECT_GE(report.pagesShown, 2) << "the totals and at least one unit page scrolled in";
  EXPECT_EQ(report.money.balance[kStockFunds], 0);
  EXPECT_EQ(GameTables().settings()->setupProgress, 1);
  EXPECT_EQ(MenuRouting().ActiveScreenKind, kScreenKindSetup);
  CheckCorpsFile(false);
}

TEST_F(ResultSceneTest, AVictoryAddsTheBonusAndEverySurvivorGainsASortie) {
  SetUpSortie();
  TraceToFile trace;
  PlayTo(kSceneVictory);
  EXPECT_NE(trace.Stages().find("game-end-won result-won result-booked "), std::string::npos) << trace.Stages();
  EXPECT_EQ(scene, kSceneVictory);
  EXPECT_TRUE(backAtPreparation);
  EXPECT_EQ(report.write, ResultWriteStatus::kWritten);
  CheckCorpsFile(true);
}

// A full disk at the write, before the working file (nothing booked: the
// corps file, the slot file, the live header and the army keep what they
// had) or between it and the slot file (the booking stands, the slot is
// mended at the next start): either way one box says which file failed,
// the cause, what became of the result and what to do.
TEST_F(ResultSceneTest, AFullDiskIsNamedOnEitherFailedWrite) {
  struct Case {
    const char* what;
    int okWrites;
    ResultWriteStatus status;
    int failed, advice;
  } cases[] = {
      {"the working file", 0, ResultWriteStatus::kWorkingFailed, kStrResultUnwritten, kStrResultUnwrittenAdvice},
      {"the slot file", 1, ResultWriteStatus::kSlotFailed, kStrResultSlotUnwritten, kStrResultSlotAdvice},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetUpSortie();
    const std::string working = dir.Read(kWorkingCorpsFile), slot = dir.Read(CorpsSlotFileName(3));
    const UserCorpsHeader live = *GameTables().files.live.corps;
    WorldState& w = GameWorld();
    ResultScreenContext c;
    c.world = &w;
    c.corps = GameTables().files.live.corps;
    c.armies = reinterpret_cast<ArmyRecord*>(GameTables().files.live.armies);
    const ArmyRecord army = c.armies[kOwn - 1];
    c.ownArmy = kOwn;
    c.resultKind = 'W';
    c.activeSlot = 3;
    c.dataDirectory = test::ShippedGameDir();
    c.userDirectory = dir.path();
    test::DiskFullAfter disk(k.okWrites);
    c.files = &disk;
    const test::BoxOnPage box(LoadResString(k.failed) + "|" + LoadResString(2582) + "|" + LoadResString(k.advice));
    bool shown = false;
    host.eachPass = [&] { shown = shown || box.ShownOn(host.LastPage()); };
    host.AtMs(host.NowMs() + 2000).Click(0, 320, 200);  // ends the pages
    host.AtMs(host.NowMs() + 5000).Click(0, 320, 200);  // closes the box
    ResultScreenReport rep;
    EXPECT_EQ(GameResultScreen(c, &rep), k.status == ResultWriteStatus::kWorkingFailed ? -1 : 0);
    EXPECT_EQ(rep.write, k.status);
    EXPECT_TRUE(shown) << "the box with the file, the full disk and what to do";
    EXPECT_EQ(dir.Read(CorpsSlotFileName(3)), slot);
    if (k.status == ResultWriteStatus::kWorkingFailed) {
      EXPECT_EQ(dir.Read(kWorkingCorpsFile), working);
      EXPECT_EQ(std::memcmp(c.corps, &live, sizeof live), 0) << "the live header still matches the file";
      EXPECT_EQ(std::memcmp(&c.armies[kOwn - 1], &army, sizeof army), 0);
    } else {
      EXPECT_NE(dir.Read(kWorkingCorpsFile), working);
    }
    host.eachPass = nullptr;
  }
}

// The time of the end: elapsed hour 5 is day 1, hour 05.
TEST_F(ResultSceneTest, TheEndAtElapsedHourFiveShowsDayOneHourFive) {
  SetUpSortie();
  ResultScreenContext c;
  c.world = &GameWorld();
  c.corps = GameTables().files.live.corps;
  c.armies = reinterpret_cast<ArmyRecord*>(GameTables().files.live.armies);
  c.ownArmy = kOwn;
  c.resultKind = 'E';
  c.elapsedHours = 5;
  c.minute = 7;
  c.dataDirectory = test::ShippedGameDir();
  c.userDirectory = dir.path();
  // The white pixels of the day field (columns 16 to 19) and the hour field
  // (22 and 23) of the time row.
  const auto fields = [](auto white) {
    std::vector<bool> px;
    for (int y = 268; y < 284; ++y)
      for (int x = 8 * 16; x < 8 * 24; ++x)
        if (x < 8 * 20 || x >= 8 * 22) px.push_back(white(x, y));
    return px;
  };
  std::vector<bool> shown;
  const int64_t start = host.NowMs();
  host.eachPass = [&] {
    if (!shown.empty() || host.NowMs() < start + 1500) return;
    const ScreenPage& page = host.LastPage();
    shown = fields([&](int x, int y) { return page.At(x, y) == GameColourToPalette(15); });
  };
  host.AtMs(start + 2500).Click(0, 320, 200);
  EXPECT_EQ(GameResultScreen(c), 0);
  host.eachPass = nullptr;
  FillDrawPage(0);
  DrawNumber(16, 268, 1, 4, kTextBold, 15);
  DrawNumber(22, 268, 5, 2, kTextBold, 15);
  const std::vector<bool> want = fields([](int x, int y) { return ReadPixel(x, y) == 15; });
  EXPECT_TRUE(std::find(want.begin(), want.end(), true) != want.end());
  EXPECT_EQ(shown, want);
}

// A click while the first page comes in ends the pages at once and the
// write-back follows; with no active slot only the working file changes.
TEST_F(ResultSceneTest, AClickOnTheFirstPageEndsThePagesAndWithoutASlotOnlyTheWorkingFileChanges) {
  SetUpSortie();
  const std::string slot = dir.Read(CorpsSlotFileName(3));
  ResultScreenContext c;
  c.world = &GameWorld();
  c.corps = GameTables().files.live.corps;
  c.armies = reinterpret_cast<ArmyRecord*>(GameTables().files.live.armies);
  c.ownArmy = kOwn;
  c.resultKind = 'E';
  c.activeSlot = 0;
  c.dataDirectory = test::ShippedGameDir();
  c.userDirectory = dir.path();
  host.AtPoll(host.polls + 40).Click(0, 320, 200);
  ResultScreenReport rep;
  EXPECT_EQ(GameResultScreen(c, &rep), 0);
  EXPECT_EQ(rep.pagesShown, 0);
  EXPECT_EQ(rep.write, ResultWriteStatus::kWritten);
  UserCorpsFile after;
  ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, after, 0), CorpsFileStatus::kOk);
  EXPECT_EQ(after.header.sortieArmy, 0);
  for (const UserUnitRecord& r : after.units) EXPECT_EQ(r.deployedRef, 0);
  EXPECT_EQ(dir.Read(CorpsSlotFileName(3)), slot);
}

// The kinds the block may carry, and the working file of another corps.
TEST_F(ResultSceneTest, NoResultKindOrAnotherCorpsWritesNothing) {
  SetUpSortie();
  const std::string working = dir.Read(kWorkingCorpsFile);
  ResultScreenContext c;
  c.world = &GameWorld();
  c.corps = GameTables().files.live.corps;
  c.armies = reinterpret_cast<ArmyRecord*>(GameTables().files.live.armies);
  c.ownArmy = kOwn;
  c.userDirectory = dir.path();
  c.dataDirectory = test::ShippedGameDir();
  c.resultKind = 'X';
  EXPECT_EQ(GameResultScreen(c), -1);
  c.resultKind = 'E';
  c.corps->creationStamp[4] ^= 1;
  host.AtMs(1000).Click(0, 320, 200);
  ResultScreenReport rep;
  EXPECT_EQ(GameResultScreen(c, &rep), -1);
  EXPECT_EQ(rep.read, ResultReadStatus::kOtherCorps);
  EXPECT_EQ(dir.Read(kWorkingCorpsFile), working);
}


// A viewing army outside 1 to 4 has no money to book: after a victory the
// corps keeps its funds, fuel and materials instead of losing them.
TEST_F(ResultSceneTest, WithoutAViewingArmyTheCorpsKeepsItsStocks) {
  SetUpSortie();
  const UserCorpsHeader live = *GameTables().files.live.corps;
  ResultScreenContext c;
  c.world = &GameWorld();
  c.corps = GameTables().files.live.corps;
  c.armies = reinterpret_cast<ArmyRecord*>(GameTables().files.live.armies);
  c.ownArmy = 0;
  c.resultKind = 'W';
  c.dataDirectory = test::ShippedGameDir();
  c.userDirectory = dir.path();
  host.AtPoll(host.polls + 40).Click(0, 320, 200);
  ResultScreenReport rep;
  EXPECT_EQ(GameResultScreen(c, &rep), 0);
  UserCorpsFile after;
  ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, after, 0), CorpsFileStatus::kOk);
  EXPECT_EQ(after.header.funds.get(), live.funds.get());
  EXPECT_EQ(after.header.fuel.get(), live.fuel.get());
  EXPECT_EQ(after.header.materials.get(), live.materials.get());
  for (int s = 0; s < 3; ++s) EXPECT_EQ(rep.money.balance[s], 0);
}


// The page of a destroyed unit shows the grade it reached: the old letter,
// the arrow and the new one when the grade changed in the game. A slot that
// now holds another unit shows the record's grade alone.
TEST(ResultUnitPage, ADestroyedUnitShowsTheGradeItReached) {
  WorldState& w = GameWorld();
  ResultScreenContext c;
  c.world = &w;
  UserUnitRecord r{};
  r.weaponId = 1;
  r.members = 4;
  r.experience = 40;  // grade F
  r.serial = 7;
  r.deployedRef = 3;
  UnitRecord& u = w.unit(2);
  u = UnitRecord{};  // no members left
  u.serial = 7;
  u.experience = 60;  // grade E
  auto oldLetterDrawn = [&] {
    WeaponRecord weapon{};
    DrawUnitResultPage(c, 0, r, weapon);
    SetDrawPage(1);
    int lit = 0;
    for (int y = 328; y < 344; ++y)
      for (int x = 8 * 52; x < 8 * 54; ++x) lit += ReadPixel(x, y) != 1;
    SetDrawPage(0);
    return lit > 0;
  };
  EXPECT_TRUE(oldLetterDrawn());
  u.serial = 8;
  EXPECT_FALSE(oldLetterDrawn());
}

}  // namespace
}  // namespace dz
