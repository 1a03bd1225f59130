// The play screen's command panel in a link game: what it tells the
// partner of the units a disband takes.
#include <gtest/gtest.h>

#include <vector>

#include "screens/command_panel.h"
#include "screens/command_panel_fixture.h"
#include "world/unitops.h"
#include "world/world_state.h"

namespace dz {
namespace {

struct LinkPanelServices : CommandPanelServices {
  std::vector<int> removed;
  bool LinkGame() override { return true; }
  void SendUnitRemoved(int unit) override { removed.push_back(unit); }
};

// Disbanding a loaded carrier tells the partner of the carrier and of every
// unit it carried (the partner's world would keep them otherwise).
TEST_F(CommandPanelPiecesTest, ALinkGamesDisbandOfALoadedCarrierTellsThePartnerOfItsCargoToo) {
  WorldState& w = GameWorld();
  UnitRecord& k = w.unit(unit);
  const int first = (w.OwnArmy() - 1) * kUnitsPerArmy;
  const int cargo[2] = {first + kDeployedPerArmy - 2, first + kDeployedPerArmy - 1};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(w.unit(cargo[i]).members, 0);
    UnitRecord& p = w.unit(cargo[i]);
    p = k;
    p.x = p.y = kOffMap;
    p.carrier = UnitRefOf(unit);
    k.cargo[i] = UnitRefOf(cargo[i]);
  }
  LinkPanelServices link;
  BeginCommandPanel(panel, w, link, PanelSide::kGame, unit);
  panel.page = kPanelMain;
  FillCommandIcons(panel, kPanelMain, panel.icons);
  // The question's OK button.
  host.AtPoll(host.polls + 3).MoveTo(537, 277);
  host.AtPoll(host.polls + 8).Click(0, 537, 277);
  EXPECT_EQ(ExecuteCommandIcon(panel, 5), kPanelUnitGone);
  EndCommandPanel(panel);
  EXPECT_EQ(link.removed, (std::vector<int>{unit, cargo[0], cargo[1]}));
}

}  // namespace
}  // namespace dz
