// Menu command routing: which items the update handlers enable, what the
// storing handlers record, and the commands that act at once.
#include <gtest/gtest.h>

#include <functional>

#include "records/game_settings.h"
#include "screen/command_routing.h"
#include "shell/dialogs.h"
#include "shell/link_iface.h"
#include "shell/menu_defs.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "shell/sound.h"
#include "shell/view.h"
#include "platform/audio_fake.h"

#include "support/scripted_host.h"
#include "support/test_upcalls.h"
#include "shell/app.h"

namespace dz {
namespace {

// Both global states, the routing and the sound, point at members of this fixture, so TearDown
// resets them before those members are destroyed. A test that wants a sound player must create it
// itself.
class RoutingTest : public ::testing::Test {
 protected:
  // Reset comes before the pointers are set, so that nothing it clears can undo them.
  void SetUp() override {
    Sound().Reset();
    SetLinkMode(0);
    settings_ = GameSettings{};
    // With 0x07 the sound switches can be used; one test lowers it to 0x02 to grey them. Options
    // 0x13 has both switches on: 0x02 for music and 0x10 for effects.
    settings_.devices = 0x07;
    settings_.options = 0x13;
    MenuRouting().settings = &settings_;
    Sound().device = &audio_;
    Sound().settings = &settings_;
    // The routing apart from the preparation screen's enable rule (its
    // own tests hold it).
    upcalls.setupCommandDisabled = [](int) { return 0; };
  }
  void TearDown() override {
    Sound().Reset();
    ResetMenuRouting();
    SetLinkMode(0);
  }
  // Sets the kind alone. No screen object is made, because the enable rules tested here go by this
  // number.
  void Screen(int kind) { MenuRouting().ActiveScreenKind = kind; }
  // Asking is not free of effects: the update handler can also count a redraw of the menu bar, so
  // tests that check that count must mind how often they call this.
  bool On(int id) { return QueryMenuUpdate(id).enabled; }

  GameSettings settings_{};
  FakeAudioDevice audio_;
  test::ScriptedHost host;
  test::TestUpcalls upcalls;
  test::TestLink link;
};

// Set-up-only items are greyed on the game screen and the game-only items
// on the preparation screen; the army popup follows.
TEST_F(RoutingTest, ItemsAreEnabledOnlyOnTheirScreen) {
  // The popup and submenu states go through the same query as the plain items, so they share this
  // table. The link mode is 0 throughout, which some of these items depend on.
  struct Case {
    int id;
    bool onGame;
    bool onSetup;
  } cases[] = {
      {32858, false, true}, {32859, false, true}, {57601, false, true}, {32774, false, true},
      {32852, false, true}, {32800, false, true}, {32809, false, true}, {32865, false, true},
      {57603, true, false}, {32773, true, false}, {32856, true, false}, {32857, true, false},
      {32772, true, false}, {32784, true, false}, {32796, true, false}, {32861, true, false},
      {32778, true, false}, {32848, true, true},  {32776, true, true},  {32788, true, true},
      {32813, false, true},  // the message log needs a link game on the game screen
      {32866, true, true},  {32867, true, true},
      {kMenuStateArmyPopup, false, true}, {kMenuStateInfoPopup, true, true},
      {kMenuStateChatPopup, true, true},  {kMenuStateViewScreen, true, false},
      {kMenuStateNewGame, false, true},   {kMenuStateSize, true, true},
  };
  for (const Case& c : cases) {
    Screen(kScreenKindGame);
    EXPECT_EQ(On(c.id), c.onGame) << c.id << " on the game screen";
    Screen(kScreenKindSetup);
    EXPECT_EQ(On(c.id), c.onSetup) << c.id << " on the preparation screen";
    Screen(0);
    // Kind 0 greys even the items that both screens allow.
    EXPECT_FALSE(On(c.id)) << c.id << " with no screen";
  }
}

TEST_F(RoutingTest, StoringRecordsTheIndexAndGreysEverythingUntilRun) {
  // An index of -1 means that the other screen's slot must stay empty. One id can have a different
  // index on each screen: 32792 records 16 on the game screen and 8 on the preparation screen. The
  // last column tells whether storing also raises the input wake flag.
  struct Case {
    int screen;
    int id;
    int gameIndex;
    int setupIndex;
    bool wake;
  } cases[] = {
      {kScreenKindGame, 57603, 29, -1, true},   {kScreenKindGame, 32773, 28, -1, true},
      {kScreenKindGame, 32856, 30, -1, true},   {kScreenKindGame, 32787, 11, -1, true},
      {kScreenKindGame, 32792, 16, -1, true},   {kScreenKindGame, 32798, 19, -1, true},
      {kScreenKindGame, 32816, 26, -1, true},   {kScreenKindGame, 32867, 33, -1, true},
      {kScreenKindSetup, 32858, -1, 31, true},  {kScreenKindSetup, 57601, -1, 33, true},
      {kScreenKindSetup, 32792, -1, 8, true},   {kScreenKindSetup, 32813, -1, 22, true},
      {kScreenKindSetup, 32855, -1, 29, false}, {kScreenKindSetup, 32800, -1, 9, false},
      {kScreenKindSetup, 32809, -1, 18, false}, {kScreenKindSetup, 32865, -1, 34, false},
      {kScreenKindSetup, 32866, -1, 35, true},  {kScreenKindSetup, 32776, -1, 3, true},
      // Modem settings and phone book.
      {kScreenKindSetup, 32870, -1, 37, true},  {kScreenKindSetup, 32871, -1, 38, true},
  };
  for (const Case& c : cases) {
    // The row before left a command pending, and that alone would make this one refused. The
    // screen kind is set after the reset.
    ResetMenuRouting();
    Screen(c.screen);
    ASSERT_TRUE(OnMenuCommand(c.id)) << c.id;
    EXPECT_EQ(MenuRouting().GameCommandIndex, c.gameIndex) << c.id;
    EXPECT_EQ(MenuRouting().SetupCommandIndex, c.setupIndex) << c.id;
    EXPECT_EQ(MenuRouting().MenuCommandPending, 1) << c.id;
    EXPECT_EQ(InputWakeFlag(), c.wake ? 1 : 0) << c.id;
    // While it waits, no second command can be recorded.
    EXPECT_FALSE(On(32848));
    EXPECT_FALSE(On(c.id));
    // The handler checks the enabled state itself instead of relying on a greyed menu. On the game
    // screen 32849 would otherwise store 1, for instance over the 29 of the first row.
    EXPECT_FALSE(OnMenuCommand(32849));
    EXPECT_EQ(MenuRouting().GameCommandIndex, c.gameIndex);
  }
}

TEST_F(RoutingTest, EveryStoredIndexLiesInsideItsTable) {
  // The range takes in the ids from 32768 up as well as 57601 and 57603. Ids that store nothing
  // give null and are passed over.
  for (int id = 32768; id < 58000; ++id) {
    if (const StoringCommandInfo* s = FindStoringCommand(id)) {
      EXPECT_LT(s->gameIndex, kGameCommandCount) << id;
      EXPECT_LT(s->setupIndex, kSetupCommandCount) << id;
      // A missing index is -1, which passes both upper limits above, so this line is what catches
      // an entry that has no index for either screen.
      EXPECT_TRUE(s->gameIndex >= 0 || s->setupIndex >= 0) << id;
    }
  }
}

TEST_F(RoutingTest, CurrentZoomItemIsCheckedAndStillStores) {
  // Zoom 1 belongs to 32849 and its stored index is 1 as well. Unlike the view toggles in the next
  // test, choosing the item already checked is not refused.
  settings_.mapZoom = 1;
  Screen(kScreenKindGame);
  EXPECT_FALSE(QueryMenuUpdate(32848).checked);
  EXPECT_TRUE(QueryMenuUpdate(32849).checked);
  EXPECT_TRUE(QueryMenuUpdate(32849).enabled);
  EXPECT_TRUE(OnMenuCommand(32849));
  EXPECT_EQ(MenuRouting().GameCommandIndex, 1);
}

TEST_F(RoutingTest, ViewToggleStoresOnlyWhenItChangesSomething) {
  Screen(kScreenKindGame);
  settings_.displayOptions = 0;  // the view moves already
  EXPECT_TRUE(QueryMenuUpdate(32861).checked);
  // The checked item is refused before anything is recorded, so 32862 can be stored right after it
  // without a reset.
  EXPECT_FALSE(OnMenuCommand(32861));
  EXPECT_EQ(MenuRouting().GameCommandIndex, -1);
  EXPECT_EQ(MenuRouting().MenuCommandPending, 0);  // the menu is not locked
  EXPECT_TRUE(OnMenuCommand(32862));
  EXPECT_EQ(MenuRouting().GameCommandIndex, 4);
  // Index 4 is still pending here, and 32863 would be refused because of it.
  ResetMenuRouting();
  Screen(kScreenKindGame);
  settings_.displayOptions = kDisplaySimpleBattles;
  EXPECT_FALSE(OnMenuCommand(32864));
  EXPECT_TRUE(OnMenuCommand(32863));
  EXPECT_EQ(MenuRouting().GameCommandIndex, 5);
}

TEST_F(RoutingTest, EnableRulesAndLinkStateGreyItems) {
  Screen(kScreenKindGame);
  // The rule is asked with the index in the game command table, not with the menu id, and a value
  // other than 0 greys the item.
  upcalls.gameCommandDisabled = ([](int index) { return index == 23 ? -1 : 0; });
  EXPECT_FALSE(On(32813));
  EXPECT_TRUE(On(32814));
  EXPECT_FALSE(OnMenuCommand(32813));
  // With link mode 0 this item is enabled on the game screen, so the link game is what greys it.
  SetLinkMode(1);
  EXPECT_FALSE(On(32772));
  bool partner = true;
  // The lambda holds a reference, so each later change of partner takes effect without setting the
  // hook again.
  link.partnerSide = [&] { return partner; };
  // Either player of a link game saves.
  EXPECT_TRUE(On(57603));
  partner = false;
  EXPECT_TRUE(On(57603));
  Screen(kScreenKindSetup);
  // Only the creating side loads.
  partner = true;
  EXPECT_FALSE(On(57601));
  partner = false;
  EXPECT_TRUE(On(57601));
  // The preparation screen's rule gets its own table's index. Index 30 greys 32774, while 32858
  // has index 31 and stays enabled.
  upcalls.setupCommandDisabled = ([](int index) { return index == 30 ? -1 : 0; });
  EXPECT_FALSE(On(32774));
  EXPECT_TRUE(On(32858));
}

TEST_F(RoutingTest, PopupStatesRedrawTheBarOnlyWhenTheyChange) {
  Screen(kScreenKindGame);
  // Each of these two updates also refreshes a popup state, and each finds a change the first
  // time, which makes two redraws.
  QueryMenuUpdate(32784);
  QueryMenuUpdate(32798);
  EXPECT_EQ(MenuRouting().menuBarRedraws, 2);  // the first update always redraws
  QueryMenuUpdate(32784);
  QueryMenuUpdate(32798);
  EXPECT_EQ(MenuRouting().menuBarRedraws, 2);
  Screen(kScreenKindSetup);
  // The new screen changes the popup state behind this item. Only one of the two items is asked
  // again, so the count goes from 2 to 3.
  QueryMenuUpdate(32784);
  EXPECT_EQ(MenuRouting().menuBarRedraws, 3);
  EXPECT_TRUE(QueryMenuUpdate(kMenuStateArmyPopup).enabled);
}

TEST_F(RoutingTest, NetworkItemsNeedSocketsAndSetTheGameType) {
  Shell().networkAvailable = 0;
  EXPECT_TRUE(On(33000));
  EXPECT_FALSE(On(33001));
  EXPECT_FALSE(On(33002));
  // A refused command must leave the choice at -1, the value before any choice.
  EXPECT_FALSE(OnMenuCommand(33001));
  EXPECT_EQ(GameTypeChoice(), -1);
  Shell().networkAvailable = 1;
  EXPECT_TRUE(OnMenuCommand(33002));
  // The choice is the distance from 33000: 33002 gives 2 and 33000 gives 0.
  EXPECT_EQ(GameTypeChoice(), 2);
  EXPECT_TRUE(OnMenuCommand(33000));
  EXPECT_EQ(GameTypeChoice(), 0);
}

TEST_F(RoutingTest, ImmediateSwitches) {
  // SetUp makes no player, and the music file is read through it further down. It is created after
  // SetUp has set the device and settings.
  CreateSoundPlayer();
  Screen(kScreenKindGame);
  // Message speed: only on the game screen.
  EXPECT_TRUE(OnMenuCommand(32819));
  EXPECT_TRUE(QueryMenuUpdate(32819).checked);
  Screen(kScreenKindSetup);
  EXPECT_FALSE(On(32819));
  // Music off stops the tune; on starts the remembered one.
  PlayBgm(4);
  EXPECT_EQ(GetBgmStatus(), 1);
  EXPECT_TRUE(QueryMenuUpdate(32818).checked);
  // The same command switches both ways, and the change lands in settings_ through the pointer set
  // in SetUp. The second call brings back tune 4 without another PlayBgm.
  EXPECT_TRUE(OnMenuCommand(32818));
  EXPECT_EQ(settings_.options & kOptionMusic, 0);
  EXPECT_EQ(GetBgmStatus(), 0);
  EXPECT_TRUE(OnMenuCommand(32818));
  EXPECT_EQ(GetBgmStatus(), 1);
  EXPECT_NE(SoundPlayer()->musicFile().find("RQBGM4.MID"), std::string::npos);
  // Effects toggle option bit 4.
  EXPECT_TRUE(OnMenuCommand(32817));
  EXPECT_EQ(settings_.options & kOptionSoundEffects, 0);
  EXPECT_TRUE(OnMenuCommand(32817));
  EXPECT_NE(settings_.options & kOptionSoundEffects, 0);
  // Without the devices the switches are greyed.
  settings_.devices = 0x02;
  EXPECT_FALSE(On(32817));
  EXPECT_FALSE(On(32818));
  EXPECT_FALSE(OnMenuCommand(32818));
  // The refused command did not touch the option: the music bit is still on from the last switch
  // above.
  EXPECT_NE(settings_.options & kOptionMusic, 0);
  // None of them stores anything.
  EXPECT_EQ(MenuRouting().MenuCommandPending, 0);
}

TEST_F(RoutingTest, GameSpeedDialogSetsAndSendsTheSpeed) {
  int shownWith = 0, sent = 0;
  SetGameSpeed(4);
  // The dialog's answer of 12 lies above the range. The speed is limited to 10 before it is
  // stored, and the partner is sent the limited value, not the 12.
  host.gameSpeedDialog = [&](int current) {
    shownWith = current;
    return 12;
  };
  link.sendGameSpeed = [&](int s) { sent = s; };
  EXPECT_TRUE(On(32860));
  EXPECT_TRUE(OnMenuCommand(32860));
  EXPECT_EQ(shownWith, 4);
  EXPECT_EQ(GetGameSpeed(), 10);
  EXPECT_EQ(sent, 10);
  host.gameSpeedDialog = [](int) { return -1; };  // cancelled
  // Cleared so that a send after the cancelled dialog would show.
  sent = 0;
  OnMenuCommand(32860);
  EXPECT_EQ(GetGameSpeed(), 10);
  EXPECT_EQ(sent, 0);
}

TEST_F(RoutingTest, TheGameRoutesCommandsAndDropsThemAfterLinkLoss) {
  Screen(kScreenKindGame);
  // The sink only queues the command. The pump runs it later, and that is when index 8 is stored;
  // dropping the pending commands then clears the stored index too.
  AppEventSink().OnCommand(32784);
  EXPECT_EQ(MenuRouting().GameCommandIndex, -1);  // queued until the pump runs it
  PumpMessages(0);
  EXPECT_EQ(MenuRouting().GameCommandIndex, 8);
  ShellUp().DropPendingCommands();
  EXPECT_EQ(MenuRouting().GameCommandIndex, -1);
}

// Every command the menus carry has exactly one definition, and language-only
// items exist only in their language.
TEST(MenuDefinitionTest, IdsAreUniqueAndPositionsMatchTheGreying) {
  std::map<int, int> seen;
  // A std::function, because the lambda has to call itself for submenus. Only items without a
  // submenu are counted; the headings are checked by position below.
  std::function<void(const std::vector<MenuItemDef>&)> walk = [&](const std::vector<MenuItemDef>& items) {
    for (const MenuItemDef& d : items) {
      if (d.separator) continue;
      if (d.submenu.empty()) ++seen[d.id];
      walk(d.submenu);
    }
  };
  const auto& bar = MainMenuDefinition();
  walk(bar);
  for (auto [id, n] : seen) EXPECT_EQ(n, 1) << id;
  // An assertion that ends the test, because the lines below index the bar up to 5. They tie each
  // state id to a fixed place, so an item inserted before one of them fails here.
  ASSERT_GE(bar.size(), 6u);
  EXPECT_EQ(bar[3].id, kMenuStateArmyPopup);
  EXPECT_EQ(bar[2].id, kMenuStateInfoPopup);
  EXPECT_EQ(bar[5].id, kMenuStateChatPopup);
  EXPECT_EQ(bar[0].submenu[0].id, kMenuStateNewGame);
  EXPECT_EQ(bar[1].submenu[0].id, kMenuStateSize);
  EXPECT_EQ(bar[1].submenu[2].id, kMenuStateViewScreen);
  EXPECT_EQ(bar[1].submenu[3].id, kMenuStateBattleMode);
  EXPECT_EQ(bar[2].submenu[9].id, kMenuStateNews);
  EXPECT_EQ(bar[3].submenu[0].id, kMenuStateOrganize);
  EXPECT_EQ(GameModePopupDefinition().size(), 5u);  // with the two modem modes
  for (int id : {32858, 32859, 57601, 57603, 32774, 32773, 32856, 32857, 32817, 32818, 32819, 32860})
    EXPECT_EQ(seen.count(id), 1u) << id;
}

}  // namespace
}  // namespace dz
