// The play screen's command panel in a link game: what it tells the
// partner of the units a disband takes, and the clicks that come while the
// world-running machine's frames wait a round trip between two polls.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "screen/input.h"
#include "screen/zones.h"
#include "shell/frame.h"
#include "shell/pump.h"
#include "shell/view.h"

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

// The world-running machine's panel, as its link shows it: every page of
// icons drawn (the palette mirrors it), every change staged for the partner
// and the displays and questions it opens.
struct WorldRunnerPanelServices : CommandPanelServices {
  std::vector<std::array<int, kPanelIcons>> pages;
  std::array<int, kPanelIcons> drawing{};
  std::vector<uint16_t> masks;
  int cards = 0, legends = 0, removed = 0;
  bool LinkGame() override { return true; }
  void SetPaletteButton(int i, int icon, bool) override {
    if (i < 0 || i >= kPanelIcons) return;
    drawing[i] = icon;
    if (i == kPanelIcons - 1) pages.push_back(drawing);
  }
  void SendUnitFields(int, uint16_t mask, const UnitRecord&) override { masks.push_back(mask); }
  void SendUnitRemoved(int) override { ++removed; }
  void ShowWeaponCard(int) override { ++cards; }
  void ShowIconLegend(int, int) override { ++legends; }
};

// The middle of each of the panel's zones on its first page: the eight
// icons, the target row and the action row.
HostPoint ZoneMiddle(int zone) {
  if (zone < kPanelIcons) return {504 + 32 * (zone % 4) + 16, 162 + 22 * (zone / 4) + 11};
  return {567, zone == kPanelZoneTargetRow ? 216 : 237};
}

// On the world-running machine each poll of the panel may come a round trip
// or more after the last (the frames of a tick wait for their answers), so
// the pointer's move onto a zone, the press and the release all come
// between two polls. The click is taken on every zone all the same: the
// move is answered first and the click by the next poll.
TEST_F(CommandPanelPiecesTest, AClickThatComesWithThePointersMoveIsTakenOnEveryZone) {
  WorldState& w = GameWorld();
  // The world held, so that the unit's orders stay as they are set here.
  TheMapView().PlayFlags() |= 0x01;
  for (int zone = 0; zone <= kPanelZoneActionRow; ++zone) {
    SCOPED_TRACE(zone);
    UnitRecord& u = w.unit(unit);
    u.unitFlags = static_cast<uint8_t>(u.unitFlags & ~kUnitAutomatic);
    // A target hex, or a destination hex, for the order row to clear.
    u.target = u.targetX = u.targetY = u.destUnit = u.destX = u.destY = kRefNothing;
    u.destKind = 0;
    if (zone == kPanelZoneTargetRow) {
      u.target = kRefHex;
      u.targetX = static_cast<uint8_t>(u.x + 1);
      u.targetY = u.y;
    }
    if (zone == kPanelZoneActionRow) {
      u.destUnit = kRefHex;
      u.destX = static_cast<uint8_t>(u.x + 2);
      u.destY = u.y;
    }
    u.action = kActionNone;
    WorldRunnerPanelServices link;
    int zoneBaseSeen = 0;
    host.eachPass = [&zoneBaseSeen] { zoneBaseSeen = std::max<int>(zoneBaseSeen, ClickZones().ClickZoneBase); };
    const HostPoint at = ZoneMiddle(zone);
    const int start = host.polls;
    host.AtPoll(start + 2).MoveTo(300, 300);
    host.AtPoll(start + 6).MoveTo(at.x, at.y).Button(0, true).Button(0, false);
    // A question is answered no, a page left, the panel closed.
    for (int k = 1; k <= 3; ++k) host.AtPoll(start + 6 + 12 * k).MoveTo(300, 300).Key(HostKey::Escape);
    RunUnitCommandPanelInGame(w, link, unit);
    host.eachPass = nullptr;
    while (host.polls < start + 6 + 12 * 3 + 2) PumpMessages(1);
    FlushInput();
    if (zone < 4) {
      CommandPanel shown;
      BeginCommandPanel(shown, w, link, PanelSide::kGame, unit);
      uint8_t icons[kPanelIcons];
      FillCommandIcons(shown, zone + 1, icons);
      EndCommandPanel(shown);
      FlushInput();
      std::array<int, kPanelIcons> want{};
      // The palette shows an empty position blank.
      for (int i = 0; i < kPanelIcons; ++i) want[i] = icons[i] == kIconEmpty ? kPaletteBlankImage : icons[i];
      ASSERT_GE(link.pages.size(), 2u);
      EXPECT_EQ(link.pages[1], want) << "the page was not opened";
    } else if (zone == 4) {
      EXPECT_EQ(link.masks, std::vector<uint16_t>{kStageUnitFlags}) << "AUTO was not chosen";
      EXPECT_TRUE(w.unit(unit).unitFlags & kUnitAutomatic);
    } else if (zone == 6) {
      EXPECT_EQ(link.cards, 1);
    } else if (zone == 7) {
      EXPECT_EQ(link.legends, 1);
    } else {
      // Disband and the two order rows ask first.
      EXPECT_EQ(zoneBaseSeen, 2 * 14) << "no question was asked";
      EXPECT_EQ(link.removed, 0);
    }
    EXPECT_EQ(w.unit(unit).members != 0, true);
  }
}

// The replaying machine's order waits on the link for its turn (a round
// trip or more), keeping what the player clicks or types meanwhile for the
// panel, as the play link does; `during` happens in the wait.
struct ReplayingPanelServices : CommandPanelServices {
  std::function<void()> during;
  int orders = 0;
  bool LinkGame() override { return true; }
  void SendUnitFields(int, uint16_t, const UnitRecord&) override {
    ++orders;
    HeldInputScope held(true);
    WaitMilliseconds(150);
    if (during) during();
    WaitMilliseconds(150);
  }
};

// The right click that closes the panel and a key, given while the AUTO
// order waits for its turn, are the panel's next input: the panel's own
// emptying of the click that gave the order leaves them, so the right
// click closes the panel and the key is still there.
TEST_F(CommandPanelPiecesTest, WhatComesWhileAPanelOrderWaitsOnTheReplayingMachineIsThePanelsNextInput) {
  WorldState& w = GameWorld();
  TheMapView().PlayFlags() |= 0x01;
  ReplayingPanelServices link;
  // As the window delivers them in a pass of the wait.
  link.during = [] {
    ViewButtonDown(1);
    HostKeyEvent k;
    k.key = HostKey::Character;
    k.unshifted = 'x';
    ViewKeyDown(k);
  };
  const HostPoint autoZone = ZoneMiddle(4);
  const int start = host.polls;
  host.AtPoll(start + 2).MoveTo(autoZone.x, autoZone.y);
  host.AtPoll(start + 6).Click(0, autoZone.x, autoZone.y);
  // Only for a lost right click: the panel would wait for ever.
  const int escAt = start + 400;
  host.AtPoll(escAt).Key(HostKey::Escape).Key(HostKey::Escape);
  RunUnitCommandPanelInGame(w, link, unit);
  EXPECT_LT(host.polls, escAt) << "the right click given in the order's wait was lost";
  EXPECT_EQ(link.orders, 1);
  EXPECT_TRUE(w.unit(unit).unitFlags & kUnitAutomatic);
  EXPECT_EQ(ReadKey(), kKeyOther | 'x') << "the key typed in the order's wait was lost";
  while (host.polls <= escAt) PumpMessages(1);
  FlushInput();
}

}  // namespace
}  // namespace dz
