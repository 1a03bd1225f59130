// The budget screen on the fixture corps: the digit field typed, cleared
// and confirmed; a value beyond what the funds pay for is refused; a lower
// value or a cancel changes nothing; the header is written on leaving and
// not over a working file of another corps. And the corps information
// window, which closes on a click.
#include "screens/budget.h"

#include "screens/corps_unit_screen_fixture.h"

namespace dz {
namespace {

using test::FixtureCorps;

class BudgetTest : public test::CorpsScreenTest {
 public:
  static constexpr int kMaterialsY = 187, kFuelY = 208, kMenuX = 200;
  void RunBudget() {
    Run([&] { RunBudgetScreen(c); });
  }
};

TEST_F(BudgetTest, MaterialsTakeAllTheFundsAndNoMoreFuelIsLeftToBuy) {
  UserCorpsFile f = FixtureCorps();
  f.header.funds = 5000;
  WriteCorps(f);
  c.Corps() = f.header;
  Click(kMenuX, kMaterialsY).Deletes(6).Keys("7000").Snap("budget_field", 200).Press(HostKey::Return);
  // Fuel 3000 with no funds: 3001 is refused, then the field is cancelled.
  Click(kMenuX, kFuelY, 600).Keys("3001").Press(HostKey::Return).Snap("budget_refused", 100).Press(HostKey::Escape);
  // Materials lowered to 10: nothing changes.
  Click(kMenuX, kMaterialsY, 600).Deletes(6).Keys("10").Press(HostKey::Return);
  Snap("budget_screen", 400).Press(HostKey::Escape, 300);
  RunBudget();
  UserCorpsFile want = f;
  want.header.materials = 7000;
  want.header.funds = 0;
  EXPECT_EQ(FileBytes(), Bytes(want));
  EXPECT_EQ(std::memcmp(&c.Corps(), &want.header, sizeof want.header), 0);
}

// A left click over a digit raises it, a right click lowers it (0 to 9);
// Return away from the digits confirms.
TEST_F(BudgetTest, ClicksOverTheDigitsRaiseAndLowerThem) {
  const int digitY = kFuelY - 6;
  auto digitX = [](int i) { return 8 * 32 + 16 * i + 8; };
  Click(kMenuX, kFuelY).Click(digitX(2), digitY).Click(digitX(2), digitY).RightClick(digitX(5), digitY);
  Snap("budget_digits", 200).Point(kMenuX, kFuelY).Press(HostKey::Return).Press(HostKey::Escape, 600);
  RunBudget();
  EXPECT_EQ(c.Corps().fuel.get(), 5009);
  EXPECT_EQ(c.Corps().funds.get(), 20000 - 2009);
  EXPECT_EQ(File().header.fuel.get(), 5009);
}

TEST_F(BudgetTest, ConfirmingAtOnceKeepsTheValueAndWritesNothing) {
  Click(kMenuX, kFuelY).Press(HostKey::Return).Press(HostKey::Escape, 600);
  RunBudget();
  EXPECT_EQ(FileBytes(), Bytes(FixtureCorps()));
}

TEST_F(BudgetTest, AWorkingFileOfAnotherCorpsIsRefusedOnLeaving) {
  UserCorpsFile other = FixtureCorps();
  other.header.creationStamp[2] = 1;
  WriteCorps(other);
  Click(kMenuX, kFuelY).Deletes(6).Keys("4000").Press(HostKey::Return).Press(HostKey::Escape, 600).Wait(2000);
  RunBudget();
  EXPECT_EQ(FileBytes(), Bytes(other));
  EXPECT_EQ(c.Corps().fuel.get(), 3000) << "the live header is as it was";
  EXPECT_EQ(c.Corps().funds.get(), 20000);
}

TEST_F(BudgetTest, TheCorpsInformationClosesOnAClick) {
  UserCorpsFile f = FixtureCorps();
  std::memcpy(f.header.sortieMapName, "MAP-ONE", 7);
  f.header.sortieArmy = 2;
  c.Corps() = f.header;
  Snap("corps_info_sortied", 600).Click(600, 380, 100);
  Run([&] { ShowUserCorpsInfo(c, 3, nullptr); });
  EXPECT_LT(host.NowMs(), 5000) << "the click closed it before its time";
  c.Corps() = FixtureCorps().header;
  const uint8_t peer[16] = {'R', 'I', 'V', 'A', 'L'};
  Snap("corps_info_waiting", 600).Click(600, 380, 100);
  Run([&] { ShowUserCorpsInfo(c, 1, peer); });
}

}  // namespace
}  // namespace dz
