// The country step of a link game tells the partners: the claimed army's
// set-up record and this machine's player record go out once the sortie is
// written, the own army's entry of the link player table is filled, and the
// master serves one more heartbeat slot; a standard game sends nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "corps/corps_slots.h"
#include "corps/gamefile_load.h"
#include "corps/save.h"
#include "game/game.h"
#include "game/table_binding.h"
#include "platform/files.h"
#include "records/game_settings.h"
#include "screens/setup_steps.h"
#include "shell/link_iface.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/scripted_host.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"

namespace dz {
namespace {

// Records what the step asks of the link.
class RecordingLink final : public LinkSession {
 public:
  RecordingLink() { SetLinkSession(this); }
  ~RecordingLink() override { SetLinkSession(nullptr); }
  bool IsLinkGame() override { return true; }
  bool IsConnected() override { return true; }
  bool IsMaster() override { return master; }
  void SendSetupRecord(int kind) override { records.push_back(kind); }
  void SendPlayerRecord() override { ++playerRecords; }
  void AddHeartbeatSlot() override { ++heartbeatSlots; }
  bool master = true;
  std::vector<int> records;
  int playerRecords = 0, heartbeatSlots = 0;
};

struct Claimed {
  std::vector<int> records;
  int playerRecords = 0, heartbeatSlots = 0;
  int own = 0;
  uint8_t flags = 0;
  LinkPlayerRecord entry{};
};

Claimed ClaimFirstCountry(int linkMode, bool master) {
  Claimed out;
  test::TempDir dir;
  test::ScriptedHost host;
  test::CopyShippedGame(dir.path());
  test::OpenGameWindow(host);
  Shell().gameDirectory = Shell().dataDirectory = Shell().userDirectory = Shell().programDirectory = dir.path();
  TableBinding& b = GameTables();
  b.world->dataDirectory = dir.path();
  EXPECT_EQ(LoadCatalogues(b), 0);
  std::vector<uint8_t> cat;
  EXPECT_TRUE(ReadWholeFile(dir.File("UNIT.RQA"), cat));
  const uint8_t stamp[6] = {26, 12, 19, 8, 0, 0};
  UserCorpsHeader h;
  const auto offers = ReadWeaponTypeOffers(cat);
  BuildNewCorpsHeader(h, "LINKCORPS", "PLAYER", stamp, false, false, cat, offers.empty() ? 0 : offers[0].k);
  UserUnitRecord hq;
  EXPECT_TRUE(MakeFirstUnit(h, cat, b.world->unitTypes, hq));
  UserCorpsFile f;
  BuildNewCorpsFile(f, h, &hq);
  EXPECT_TRUE(WriteCorpsFile(dir.path(), kWorkingCorpsFile, f));
  *b.files.live.corps = h;
  EXPECT_EQ(LoadMapOrGameFile(b.files, dir.path(), 1), 0);
  SetLinkMode(linkMode);
  b.side.setupProgressFlags = kSetupCorps | kSetupMode | kSetupMap;
  SetupContext c;
  c.world = b.world;
  c.files = &b.files;
  c.dataDirectory = c.userDirectory = dir.path();

  RecordingLink link;
  link.master = master;
  // A click on the country menu's first row; the boxes close by themselves.
  host.AtMs(host.NowMs() + 500).MoveTo(561, 221);
  host.AtMs(host.NowMs() + 800).Click(0, 561, 221);
  host.quitAfterPolls = 400000;
  EXPECT_EQ(RunSetupStep(c, 2), 0);
  out.records = link.records;
  out.playerRecords = link.playerRecords;
  out.heartbeatSlots = link.heartbeatSlots;
  out.own = b.world->OwnArmy();
  out.flags = b.side.setupProgressFlags;
  if (out.own >= 1 && out.own <= 4) out.entry = GamePart().gameMode.Players().player[out.own - 1];
  return out;
}

TEST(SetupCountryLink, AClaimInALinkGameSendsTheArmyAndPlayerRecordAndFillsTheLinkTable) {
  if (!test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  {
    Game g;
    const Claimed m = ClaimFirstCountry(1, true);
    ASSERT_GE(m.own, 1);
    EXPECT_EQ(m.records, std::vector<int>{m.own});
    EXPECT_EQ(m.playerRecords, 1);
    EXPECT_EQ(m.heartbeatSlots, 1);
    EXPECT_EQ(m.flags, 0x0F);
    EXPECT_EQ(std::memcmp(m.entry.corpsName, "LINKCORPS", 9), 0);
    EXPECT_EQ(m.entry.army, m.own);
    EXPECT_EQ(m.entry.armyDone.get(), 0u);
  }
  {
    Game g;
    const Claimed p = ClaimFirstCountry(2, false);
    EXPECT_EQ(p.records, std::vector<int>{p.own});
    EXPECT_EQ(p.heartbeatSlots, 0) << "only the master serves heartbeats";
  }
  {
    Game g;
    const Claimed s = ClaimFirstCountry(0, true);
    EXPECT_TRUE(s.records.empty());
    EXPECT_EQ(s.playerRecords, 0);
    EXPECT_EQ(s.flags, 0x0F);
  }
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// The link tables have storage of their own in the game: a network save
// writes the per-army news blocks, chat logs and the link player table
// that the link filled.
TEST(LinkTables, ANetworkSaveCarriesTheGamesLinkTables) {
  if (!test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  Game g;
  test::TempDir dir;
  test::ScriptedHost host;
  test::OpenGameWindow(host);
  TableBinding& b = GameTables();
  b.world->dataDirectory = test::ShippedGameDir();
  ASSERT_EQ(LoadCatalogues(b), 0);
  ASSERT_EQ(LoadMapOrGameFile(b.files, test::ShippedGameDir(), 1), 0);
  ASSERT_NE(b.files.link.linkTable, nullptr);
  ASSERT_NE(b.files.link.armyNewsBlocks, nullptr);
  ASSERT_NE(b.files.link.armyChatLogs, nullptr);
  for (size_t i = 0; i < 4 * 8192; ++i) b.files.link.armyNewsBlocks[i] = static_cast<uint8_t>(i * 13 + 1);
  for (size_t i = 0; i < 4 * 512; ++i) b.files.link.armyChatLogs[i] = static_cast<uint8_t>(i * 7 + 3);
  LinkPlayerRecord& r = GamePart().gameMode.Players().player[2];
  std::memcpy(r.corpsName, "PARTNER", 7);
  r.army = 3;
  SetLinkMode(1);
  ASSERT_EQ(WriteGameSaveFile(b.files, dir.path(), "MAP40.RQA"), 0);
  std::vector<uint8_t> file;
  ASSERT_TRUE(ReadWholeFile(dir.File("MAP40.RQA"), file));
  ASSERT_GT(file.size(), 34964u);
  const uint8_t* tail = file.data() + file.size() - 34964;
  EXPECT_EQ(std::memcmp(tail, b.files.link.armyNewsBlocks, 4 * 8192), 0);
  EXPECT_EQ(std::memcmp(tail + 4 * 8192, b.files.link.armyChatLogs, 4 * 512), 0);
  EXPECT_EQ(std::memcmp(tail + 4 * 8192 + 4 * 512, &GamePart().gameMode.Players(), 148), 0);
  EXPECT_EQ(tail[4 * 8192 + 4 * 512 + 2 * 37 + 22], 3);
}

}  // namespace
}  // namespace dz
