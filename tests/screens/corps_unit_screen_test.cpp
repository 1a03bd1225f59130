// The corps unit screen on the fixture corps, one mode at a time, with the
// working file compared whole after the screen closed: weapon exchange,
// replenishment and repair, disposal (a damaged record allowed, a deployed
// one not, the file sorted on leaving), renaming, purchase as a new unit
// and as a replacement, a purchase the funds do not cover, and a working
// file changed on disk before or while the screen is open.
#include "screens/corps_unit_screen.h"

#include "screens/corps_unit_screen_fixture.h"
#include "shell/link_iface.h"
#include "support/test_upcalls.h"

#include <functional>

namespace dz {
namespace {

using test::FixtureCorps;
using test::FixtureWeapon;

std::string Describe(const UserUnitRecord& r) {
  char s[160];
  std::snprintf(s, sizeof s, "%.16s w%d m%d s%d f%d x%d n%d #%d p%d d%d c%d", reinterpret_cast<const char*>(r.name),
                r.weaponId.get(), r.members, r.strength, r.fuel.get(), r.experience, r.sorties, r.serial.get(), r.pack,
                r.deployedRef, r.check);
  return s;
}

class CorpsUnitScreenTest : public test::CorpsScreenTest {
 protected:
  void RunMode(int mode) {
    Run([&] { RunCorpsUnitScreen(c, mode); });
  }
  // The expected file: the fixture with the live header as the screen
  // left it compared separately.
  void ExpectFile(const UserCorpsFile& want) {
    const UserCorpsFile got = File();
    EXPECT_EQ(std::memcmp(&got.header, &want.header, sizeof want.header), 0) << "header";
    for (int i = 0; i < kUserUnitCount; ++i)
      EXPECT_EQ(std::memcmp(&got.units[i], &want.units[i], sizeof want.units[i]), 0)
          << "record " << i << ": " << Describe(got.units[i]) << " wanted " << Describe(want.units[i]);
    EXPECT_EQ(std::memcmp(&c.Corps(), &want.header, sizeof want.header), 0) << "live header";
  }
};

// Pack rows of the chooser, the buttons of the member purchase box and of
// the confirm boxes the modes open.
int PackY(int p) { return 126 + 17 * p + 7; }
constexpr int kBuyOkX = 200, kBuyOkY = 215, kBuyDownX = 200, kBuyDownY = 163;
constexpr int kRepairOkX = 193, kRepairOkY = 217;
constexpr int kDisposeOkX = 273, kDisposeOkY = 207;
constexpr int kReplaceOkX = 353, kReplaceOkY = 207;
int PurchaseY(int row) { return 83 + 21 * row; }
constexpr int kPurchaseX = 300;

// The fixture corps after record 1 took pack 2 and that pack's fuel.
UserCorpsFile RecordOneWithPackTwo() {
  UserCorpsFile want = FixtureCorps();
  want.units[1].pack = 2;
  want.units[1].fuel = 503;
  SetUserUnitChecksum(want.units[1]);
  return want;
}

TEST_F(CorpsUnitScreenTest, WeaponExchangeRefusesAnEmptyPackAndTakesTheChosenPacksFuel) {
  Snap("corps_list_pack", 600);
  Click(kRowX, RowY(1)).Snap("corps_pack_chooser").Click(200, PackY(1)).Click(200, PackY(2));
  Press(HostKey::Escape, 600);
  RunMode(kCorpsModePack);
  ExpectFile(RecordOneWithPackTwo());
}

// The button of the click that picked the row is still down when the
// chooser opens: it must not count as a choice of the current pack.
TEST_F(CorpsUnitScreenTest, AHeldClickOnARowLeavesThePackChooserOpen) {
  HeldClick(kRowX, RowY(1), 150).Snap("corps_pack_chooser_held").Click(200, PackY(2));
  Press(HostKey::Escape, 600);
  RunMode(kCorpsModePack);
  ExpectFile(RecordOneWithPackTwo());
}

TEST_F(CorpsUnitScreenTest, ReplenishmentBuysMembersAndRepairsForTheirPrice) {
  Snap("corps_list_replenish", 600);
  Click(kRowX, RowY(1)).Snap("corps_buy_box").Click(kBuyDownX, kBuyDownY).Click(kBuyOkX, kBuyOkY);
  Click(kRowX, RowY(2), 600).Snap("corps_repair_box").Click(kRepairOkX, kRepairOkY);
  Press(HostKey::Escape, 600);
  RunMode(kCorpsModeReplenish);
  UserCorpsFile want = FixtureCorps();
  // Three of the four missing members (the count starts at the most and
  // goes down once), then 30 points of repair at 50 a point.
  want.units[1].members = 9;
  want.units[1].strength = 90;
  want.units[1].fuel = 303;
  SetUserUnitChecksum(want.units[1]);
  want.units[2].strength = 100;
  want.units[2].fuel = 305;
  SetUserUnitChecksum(want.units[2]);
  want.header.funds = 20000 - 1500 - 1500;
  ExpectFile(want);
}

// Funds of exactly the price of the four missing members buy them all.
TEST_F(CorpsUnitScreenTest, FundsOfExactlyTheCostBuyTheMembersAndLeaveNothing) {
  UserCorpsFile f = FixtureCorps();
  f.header.funds = 4 * 500;
  WriteCorps(f);
  c.Corps() = f.header;
  Click(kRowX, RowY(1), 600).Click(kBuyOkX, kBuyOkY);
  Press(HostKey::Escape, 600);
  RunMode(kCorpsModeReplenish);
  UserCorpsFile want = f;
  want.units[1].members = 10;
  want.units[1].strength = 100;
  want.units[1].fuel = 303;
  SetUserUnitChecksum(want.units[1]);
  want.header.funds = 0;
  ExpectFile(want);
}

TEST_F(CorpsUnitScreenTest, DisposalTakesADamagedRecordRefusesADeployedOneAndSortsOnLeaving) {
  Snap("corps_list_dispose", 600);
  Click(kRowX, RowY(3)).Wait(2000);  // deployed: refused with a message
  Click(kRowX, RowY(4)).Snap("corps_dispose_confirm").Click(kDisposeOkX, kDisposeOkY);
  Click(kRowX, RowY(1), 600).Click(kDisposeOkX, kDisposeOkY);
  Press(HostKey::Escape, 600);
  RunMode(kCorpsModeDispose);
  const UserCorpsFile f = FixtureCorps();
  UserCorpsFile want = f;
  // Left: FIRST (1), THIRD (5), AWAY (2); sorted by weapon.
  std::memset(want.units, 0, sizeof want.units);
  want.units[0] = f.units[0];
  want.units[1] = f.units[3];
  want.units[2] = f.units[2];
  ExpectFile(want);
}

TEST_F(CorpsUnitScreenTest, RenamingChangesOnlyASoundRecordsName) {
  int asked = 0;
  host.textLineDialog = [&](std::string& text, int maxBytes) {
    ++asked;
    EXPECT_EQ(maxBytes, 16);
    EXPECT_EQ(text, "SECOND");
    text = "RENAMED-UNIT-XYZ";
    return true;
  };
  Click(kRowX, RowY(4)).Wait(2000);  // damaged: refused before the dialog
  Click(kRowX, RowY(1)).Wait(300);
  Snap("corps_list_rename", 300);
  Press(HostKey::Escape, 300);
  RunMode(kCorpsModeRename);
  EXPECT_EQ(asked, 1);
  UserCorpsFile want = FixtureCorps();
  std::memcpy(want.units[1].name, "RENAMED-UNIT-XYZ", 16);
  SetUserUnitChecksum(want.units[1]);
  ExpectFile(want);
}

// Paging stops with record 100 on the last row, and the arrows move one
// record: the renamed records are the ones under the clicked rows.
TEST_F(CorpsUnitScreenTest, PagingAndArrowsReachTheLastRecordAndNoFurther) {
  UserCorpsFile f = FixtureCorps();
  f.units[99] = test::FixtureUnit("LAST", 7, 10, 100, 0, 9);
  f.units[88] = test::FixtureUnit("PAGE", 7, 10, 100, 0, 8);
  WriteCorps(f);
  std::vector<std::string> asked;
  host.textLineDialog = [&](std::string& text, int) {
    asked.push_back(text);
    text = "X" + text;
    return true;
  };
  for (int i = 0; i < 9; ++i) Press(HostKey::PageDown, 200);
  Press(HostKey::Down, 200).Snap("corps_list_last_page", 300);
  Click(kRowX, RowY(11)).Click(kRowX, RowY(0));
  for (int i = 0; i < 9; ++i) Press(HostKey::PageUp, 200);
  Press(HostKey::Up, 200).Press(HostKey::Down, 200).Click(kRowX, RowY(0));
  Press(HostKey::Escape, 600);
  RunMode(kCorpsModeRename);
  EXPECT_EQ(asked, (std::vector<std::string>{"LAST", "PAGE", "SECOND"}));
}

TEST_F(CorpsUnitScreenTest, PurchaseBuysANewUnitWithTheNextSerialAndSortsItIn) {
  Snap("corps_list_purchase", 600);
  Click(kRowX, RowY(10)).Snap("corps_purchase_list").Click(kPurchaseX, PurchaseY(0));
  Press(HostKey::Escape, 900);
  RunMode(kCorpsModePurchase);
  const UserCorpsFile f = FixtureCorps();
  UserCorpsFile want = f;
  UserUnitRecord bought{};
  std::memcpy(bought.name, "GROUNDTYPE", 10);
  bought.weaponId = 1;
  bought.members = 8;
  bought.strength = 80;
  bought.fuel = 301;
  bought.serial = 18;
  SetUserUnitChecksum(bought);
  const UserUnitRecord order[] = {f.units[0], bought, f.units[3], f.units[1], f.units[4], f.units[2]};
  std::memset(want.units, 0, sizeof want.units);
  for (int i = 0; i < 6; ++i) want.units[i] = order[i];
  want.header.funds = 20000 - 8 * 500;
  want.header.lastSerial = 18;
  ExpectFile(want);
}

TEST_F(CorpsUnitScreenTest, AReplacementKeepsTheClassAndTheSerialAndLosesExperience) {
  Click(kRowX, RowY(1)).Click(kPurchaseX, PurchaseY(1)).Wait(2000);  // weapon 2: another class
  Click(kPurchaseX, PurchaseY(4)).Snap("corps_replace_confirm").Click(kReplaceOkX, kReplaceOkY);
  Press(HostKey::Escape, 900);
  RunMode(kCorpsModePurchase);
  const UserCorpsFile f = FixtureCorps();
  UserCorpsFile want = f;
  UserUnitRecord r = f.units[1];
  std::memset(r.name, 0, 16);
  std::memcpy(r.name, "GROUNDTYPE", 10);
  r.weaponId = 5;
  r.members = 10;
  r.strength = 100;
  r.fuel = 305;
  r.experience = 0;  // 30 - 50, not below 0
  SetUserUnitChecksum(r);
  const UserUnitRecord order[] = {f.units[0], f.units[3], f.units[4], r, f.units[2]};
  std::memset(want.units, 0, sizeof want.units);
  for (int i = 0; i < 5; ++i) want.units[i] = order[i];
  want.header.funds = 20000 - 5000;
  want.header.lastSerial = 2;
  ExpectFile(want);
}

TEST_F(CorpsUnitScreenTest, APurchaseTheFundsDoNotCoverIsRefused) {
  UserCorpsFile f = FixtureCorps();
  f.header.funds = 3999;
  WriteCorps(f);
  c.Corps() = f.header;
  Click(kRowX, RowY(10)).Click(kPurchaseX, PurchaseY(0)).Click(kPurchaseX, PurchaseY(1));
  Press(HostKey::Escape, 600).Press(HostKey::Escape, 900);
  RunMode(kCorpsModePurchase);
  EXPECT_EQ(FileBytes(), Bytes(f));
  EXPECT_EQ(c.Corps().funds.get(), 3999);
}

TEST_F(CorpsUnitScreenTest, AWorkingFileChangedOnDiskIsRefusedAndNotWrittenOver) {
  // Before the screen: another corps of the same name.
  UserCorpsFile other = FixtureCorps();
  other.header.creationStamp[0] = 25;
  WriteCorps(other);
  Wait(2000);
  RunMode(kCorpsModeDispose);
  EXPECT_EQ(FileBytes(), Bytes(other));
  EXPECT_EQ(c.Corps().creationStamp[0], 26);

  // While the screen is open: the file is replaced during the text entry.
  WriteCorps(FixtureCorps());
  host.textLineDialog = [&](std::string& text, int) {
    EXPECT_TRUE(dir.Write(kWorkingCorpsFile, Bytes(other).substr(0, 100)));
    text = "LOST";
    return true;
  };
  Click(kRowX, RowY(0)).Wait(2500);
  RunMode(kCorpsModeRename);
  EXPECT_EQ(FileBytes(), Bytes(other).substr(0, 100));
  const UserCorpsHeader before = FixtureCorps().header;
  EXPECT_EQ(std::memcmp(&c.Corps(), &before, sizeof before), 0);
}

// A link game's partner: input waits while the partner's ping or a sent
// record is unanswered, the ping goes out again after a long wait, and a
// set-up code left pending after its handling ends the screen.
TEST_F(CorpsUnitScreenTest, InALinkGameInputWaitsForThePartnerAndAStuckCodeEndsTheScreen) {
  test::SetupHoldLink link;
  link.heldTurns = 70000;
  // The waiting turns take their time; the player acts once they are over.
  link.onRelease = [&] {
    at = host.NowMs();
    Click(kRowX, RowY(4)).Click(kDisposeOkX, kDisposeOkY).Press(HostKey::Escape, 600);
  };
  RunMode(kCorpsModeDispose);
  EXPECT_EQ(link.heldTurns, 0);
  EXPECT_EQ(link.pings, 2) << "on opening, and once more after 65280 turns of waiting";
  const UserCorpsFile f = FixtureCorps();
  UserCorpsFile want = f;  // record 4 disposed of, the rest sorted
  const UserUnitRecord order[] = {f.units[0], f.units[3], f.units[1], f.units[2], UserUnitRecord{}};
  for (int i = 0; i < 5; ++i) want.units[i] = order[i];
  ExpectFile(want);  // the input taken after the wait

  WriteCorps(FixtureCorps());
  c.Corps() = FixtureCorps().header;
  link.stuck = true;
  Click(kRowX, RowY(0)).Click(kDisposeOkX, kDisposeOkY).Press(HostKey::Escape, 600);
  RunMode(kCorpsModeDispose);
  EXPECT_EQ(link.handled, 1);
  EXPECT_EQ(FileBytes(), Bytes(FixtureCorps())) << "left before any input";
}

}  // namespace
}  // namespace dz
