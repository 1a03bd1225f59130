// Weapon development on the fixture corps: a developed weapon joins the
// purchasable list in number order and its cost leaves the funds, at
// once in the working file; a cost the funds do not cover is refused; the
// 80th entry fills the list and ends the screen; a corps with nothing left
// to develop or a full list gets no list at all.
#include "screens/purchase.h"

#include "screens/corps_unit_screen_fixture.h"

namespace dz {
namespace {

using test::FixtureCorps;

class DevelopmentTest : public test::CorpsScreenTest {
 public:
  static int DevRowY(int row) { return 105 + 21 * row; }
  static constexpr int kDevX = 300;
  void RunDevelopment() {
    Run([&] { RunWeaponDevelopment(c); });
  }
  std::vector<int> Purchasable() const {
    std::vector<int> out;
    const UserCorpsFile f = File();
    for (const u16le& e : f.header.purchasable)
      if (e.get()) out.push_back(e.get());
    return out;
  }
};

TEST_F(DevelopmentTest, ADevelopedWeaponJoinsTheListInOrderAndItsCostIsPaidAtOnce) {
  UserCorpsFile f = FixtureCorps();
  f.header.purchasable[2] = 0;  // 1, 2, 4 .. 8
  f.header.funds = 6000;
  WriteCorps(f);
  c.Corps() = f.header;
  Snap("development_list", 600);
  // Weapon 11 (4000), then weapon 12 (5000) is more than the 2000 left,
  // then the emptied row of weapon 11 is only an alert.
  Click(kDevX, DevRowY(2), 300).Wait(1500).Click(kDevX, DevRowY(3)).Click(kDevX, DevRowY(2));
  Snap("development_after", 400);
  Press(HostKey::Escape, 300);
  RunDevelopment();
  EXPECT_EQ(Purchasable(), (std::vector<int>{1, 2, 4, 5, 6, 7, 8, 11}));
  EXPECT_EQ(File().header.funds.get(), 2000);
  EXPECT_EQ(c.Corps().funds.get(), 2000);
  UserCorpsFile want = f;
  want.header = c.Corps();
  EXPECT_EQ(FileBytes(), Bytes(want)) << "only the header changed";
}

TEST_F(DevelopmentTest, TheEightiethEntryFillsTheListAndEndsTheScreen) {
  UserCorpsFile f = FixtureCorps();
  for (int i = 0; i < kPurchasableWeapons - 1; ++i) f.header.purchasable[i] = 1;
  f.header.purchasable[kPurchasableWeapons - 1] = 0;
  WriteCorps(f);
  c.Corps() = f.header;
  Click(kDevX, DevRowY(0));  // weapon 9; no Esc follows
  RunDevelopment();
  EXPECT_EQ(File().header.purchasable[kPurchasableWeapons - 1].get(), 9);
  EXPECT_EQ(FindPurchasableWeapon(c.Corps(), 0), -1);
  EXPECT_EQ(c.Corps().funds.get(), 18000);
}

TEST_F(DevelopmentTest, NothingToDevelopOrAFullListOpensNoList) {
  struct Case {
    const char* what;
    void (*edit)(UserCorpsHeader&);
  };
  const Case cases[] = {
      {"all developed", [](UserCorpsHeader& h) {
         for (int i = 0; i < 12; ++i) h.purchasable[i] = static_cast<uint16_t>(i + 1);
       }},
      {"a full list", [](UserCorpsHeader& h) {
         for (u16le& e : h.purchasable) e = 1;
       }},
      {"a weapon type the catalogue does not name", [](UserCorpsHeader& h) { h.weaponTypeName[0] = 'X'; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    UserCorpsFile f = FixtureCorps();
    k.edit(f.header);
    WriteCorps(f);
    c.Corps() = f.header;
    Click(kDevX, DevRowY(0), 2000);  // would develop, were a list open
    RunDevelopment();
    EXPECT_EQ(FileBytes(), Bytes(f));
    at += 2500;
  }
}

TEST_F(DevelopmentTest, AWorkingFileOfAnotherCorpsIsNotWrittenOver) {
  UserCorpsFile other = FixtureCorps();
  std::memcpy(other.header.corpsName, "OTHERONE", 8);
  WriteCorps(other);
  Click(kDevX, DevRowY(0)).Wait(2000);
  RunDevelopment();
  EXPECT_EQ(FileBytes(), Bytes(other));
  EXPECT_EQ(c.Corps().funds.get(), 20000) << "the live header is as it was";
  EXPECT_EQ(FindPurchasableWeapon(c.Corps(), 9), -1);
}

}  // namespace
}  // namespace dz
