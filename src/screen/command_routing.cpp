/*
 * Decides which menu items are enabled or checked and carries out the chosen ones. An id is looked
 * up in a table of storing commands; those only leave an index in the shared MenuRoutingState for
 * the active screen and set its pending flag, which greys all storing commands until it is
 * cleared. Other ids act at once on the settings record, the sound, the game speed or the view.
 * OnMenuCommand asks QueryMenuUpdate first, so one set of rules governs both the look of an item
 * and whether it runs. Submenu ids, below 32768, have states of their own, partly taken from the
 * items in them.
 */
#include "screen/command_routing.h"

#include "records/game_settings.h"
#include "records/shared_block.h"
#include "screen/message_box.h"
#include "shell/dialogs.h"
#include "shell/link_iface.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "shell/sound.h"
#include "shell/view.h"
#include "screen/screen_parts.h"
#include "screen/upcalls.h"
#include "shell/link_iface.h"
#include "shell/upcalls.h"

namespace dz {

namespace {

// How an item's update handler decides.
enum class Rule : uint8_t {
  Screens,     // the named screen is active, nothing pending, the rule allows
  NoRule,      // either named screen, nothing pending, no enable rule
  GameToggle,  // the game screen, nothing pending, no enable rule
};

// FindStoringCommand hands out the info part; the rule is used only by Enabled.
struct StoringEntry {
  StoringCommandInfo info;
  Rule rule;
};

// Says whether Store also raises InputWakeFlag() after recording the command.
constexpr bool kWake = true;
constexpr bool kNoWake = false;

// The columns are the id, the game-screen index and the setup-screen index, with -1 where that
// screen lacks the command. Ids must be unique, since FindEntry stops at the first match. Indexes
// must stay below kGameCommandCount and kSetupCommandCount, or GameAllowed and SetupAllowed refuse
// them. 32861 and 32862 share game index 4, and 32863 and 32864 share 5: each pair is one switch,
// and Store turns away the half already in force.
const StoringEntry kStoring[] = {
    {{32858, -1, 31, kWake}, Rule::Screens},
    {{32859, -1, 32, kWake}, Rule::Screens},
    {{57601, -1, 33, kWake}, Rule::Screens},
    {{57603, 29, -1, kWake}, Rule::Screens},
    {{32774, -1, 30, kWake}, Rule::Screens},
    {{32773, 28, -1, kWake}, Rule::Screens},
    {{32772, 27, -1, kWake}, Rule::Screens},
    {{32856, 30, -1, kWake}, Rule::Screens},
    {{32857, 31, -1, kWake}, Rule::Screens},
    {{32848, 0, 0, kWake}, Rule::NoRule},
    {{32849, 1, 1, kWake}, Rule::NoRule},
    {{32850, 2, 2, kWake}, Rule::NoRule},
    {{32776, 3, 3, kWake}, Rule::Screens},
    {{32861, 4, -1, kWake}, Rule::GameToggle},
    {{32862, 4, -1, kWake}, Rule::GameToggle},
    {{32863, 5, -1, kWake}, Rule::GameToggle},
    {{32864, 5, -1, kWake}, Rule::GameToggle},
    {{32778, 6, -1, kWake}, Rule::GameToggle},
    {{32784, 8, -1, kWake}, Rule::Screens},
    {{32785, 9, -1, kWake}, Rule::Screens},
    {{32786, 10, -1, kWake}, Rule::Screens},
    {{32787, 11, -1, kWake}, Rule::Screens},
    {{32788, 12, 4, kWake}, Rule::Screens},
    {{32789, 13, 5, kWake}, Rule::Screens},
    {{32790, 14, 6, kWake}, Rule::Screens},
    {{32791, 15, 7, kWake}, Rule::Screens},
    {{32792, 16, 8, kWake}, Rule::Screens},
    {{32796, 17, -1, kWake}, Rule::Screens},
    {{32797, 18, -1, kWake}, Rule::Screens},
    {{32798, 19, -1, kWake}, Rule::Screens},
    {{32813, 23, 22, kWake}, Rule::Screens},
    {{32814, 24, 23, kWake}, Rule::Screens},
    {{32815, 25, 24, kWake}, Rule::Screens},
    {{32816, 26, 25, kWake}, Rule::Screens},
    {{32852, -1, 26, kNoWake}, Rule::Screens},
    {{32853, -1, 27, kNoWake}, Rule::Screens},
    {{32854, -1, 28, kNoWake}, Rule::Screens},
    {{32855, -1, 29, kNoWake}, Rule::Screens},
    {{32800, -1, 9, kNoWake}, Rule::Screens},
    {{32801, -1, 10, kNoWake}, Rule::Screens},
    {{32802, -1, 11, kNoWake}, Rule::Screens},
    {{32803, -1, 12, kNoWake}, Rule::Screens},
    {{32804, -1, 13, kNoWake}, Rule::Screens},
    {{32805, -1, 14, kNoWake}, Rule::Screens},
    {{32806, -1, 15, kNoWake}, Rule::Screens},
    {{32807, -1, 16, kNoWake}, Rule::Screens},
    {{32808, -1, 17, kNoWake}, Rule::Screens},
    {{32809, -1, 18, kNoWake}, Rule::Screens},
    {{32865, -1, 34, kNoWake}, Rule::Screens},
    {{32866, 32, 35, kWake}, Rule::NoRule},
    {{32867, 33, 36, kWake}, Rule::NoRule},
    // Modem settings and phone book (preparation screen only).
    {{32870, -1, 37, kWake}, Rule::Screens},
    {{32871, -1, 38, kWake}, Rule::Screens},
};

// The English menu's help items run the Japanese menu's two help commands.
int HelpAlias(int id) {
  // Ids without an alias come back unchanged, so callers can pass any id through.
  switch (id) {
    case 57667: return 32866;
    case 57669:
    case 57670: return 32867;
    default: return id;
  }
}

const StoringEntry* FindEntry(int id) {
  for (const StoringEntry& e : kStoring)
    if (e.info.id == id) return &e;
  return nullptr;
}

// A record set in the routing state goes before the one in the core tables. The result can be null
// when the directory entry is null, so users of it check first.
GameSettings* Settings() {
  if (MenuRouting().settings) return MenuRouting().settings;
  return GameTableStorage().settings();
}

// Without a settings record these three read as 0, so the items that depend on a device bit are
// greyed and option marks read as off.
uint8_t OptionBits() { GameSettings* s = Settings(); return s ? s->options : 0; }
uint8_t DisplayBits() { GameSettings* s = Settings(); return s ? s->displayOptions : 0; }
uint8_t DeviceBits() { GameSettings* s = Settings(); return s ? s->devices : 0; }

int CurrentZoom() {
  // The live zoom level wins; a negative one means there is none, and the saved mapZoom is used
  // instead.
  if (int zoom = ShellUp().CurrentZoomLevel(); zoom >= 0) return zoom;
  GameSettings* s = Settings();
  return s ? s->mapZoom : 0;
}

bool GameAllowed(int index) {
  // The range test comes first, so the screen's own rule is never asked about -1 or an index past
  // its table.
  return index >= 0 && index < kGameCommandCount && ScreenUp().GameCommandDisabled(index) == 0;
}

bool SetupAllowed(int index) {
  return index >= 0 && index < kSetupCommandCount && ScreenUp().SetupCommandDisabled(index) == 0;
}

bool PartnerSide() {
  return Link().PartnerSide();
}

bool Enabled(const StoringEntry& e) {
  const MenuRoutingState& r = MenuRouting();
  // One waiting command blocks all the others, so a second choice cannot overwrite an index that
  // has not been taken yet.
  if (r.MenuCommandPending != 0) return false;
  const int kind = r.ActiveScreenKind;
  bool on = false;
  switch (e.rule) {
    case Rule::Screens:
      // The index must exist for the screen that is active. 32858 has game index -1 and setup
      // index 31, so it can be enabled only on the setup screen, and only if SetupAllowed(31)
      // agrees.
      on = (kind == kScreenKindGame && e.info.gameIndex >= 0 && GameAllowed(e.info.gameIndex)) ||
           (kind == kScreenKindSetup && e.info.setupIndex >= 0 && SetupAllowed(e.info.setupIndex));
      break;
    case Rule::NoRule:
      on = (kind == kScreenKindGame && e.info.gameIndex >= 0) ||
           (kind == kScreenKindSetup && e.info.setupIndex >= 0);
      break;
    case Rule::GameToggle:
      on = kind == kScreenKindGame;
      break;
  }
  // The partner side of a connected link loads nothing (the creating side
  // chooses the map), but it saves like the creating side: its save command
  // gathers the creating side's action queue for that.
  if (e.info.id == 57601 && PartnerSide()) on = false;
  // This applies in any nonzero link mode, whichever side this is, while the test above concerns
  // the partner side alone.
  if (e.info.id == 32772 && LinkMode() != 0) on = false;
  return on;
}

bool Checked(int id) {
  const uint8_t disp = DisplayBits();
  switch (id) {
    // The three zoom items have consecutive ids, so the difference is the zoom level: 32849 -
    // 32848 = 1.
    case 32848: case 32849: case 32850: return CurrentZoom() == id - 32848;
    case 32776: return (OptionBits() & kOptionHexFrames) != 0;
    // The two view items read the same bit in opposite senses, so exactly one of them is checked;
    // the two battle items work the same way.
    case 32861: return (disp & kDisplayViewFixed) == 0;
    case 32862: return (disp & kDisplayViewFixed) != 0;
    case 32863: return (disp & kDisplaySimpleBattles) == 0;
    case 32864: return (disp & kDisplaySimpleBattles) != 0;
    case 32778: return (disp & kDisplayOtherBattles) != 0;
    default: return false;
  }
}

void DrawMenuBar() {
  // The count goes up even when there is no host to redraw.
  ++MenuRouting().menuBarRedraws;
  if (Host* h = CurrentHost()) h->RedrawMenuBar();
}

// The extra greying that the handlers of 32784 and 32798 do for the
// top-level popups; the bar is redrawn only when a remembered state moves.
bool ArmyPopupEnabled() {
  const MenuRoutingState& r = MenuRouting();
  bool on = r.MenuCommandPending == 0 && r.ActiveScreenKind == kScreenKindSetup;
  uint8_t grey = on ? 0 : 1;
  // The remembered value starts at 2, which matches neither 0 nor 1, so the first call redraws.
  // Later calls redraw only on a change, and the new value is stored before the redraw, so a query
  // made during it would find nothing to do.
  if (MenuRouting().armyPopupGrey != grey) {
    MenuRouting().armyPopupGrey = grey;
    DrawMenuBar();
  }
  return on;
}

bool InfoPopupsEnabled() {
  const MenuRoutingState& r = MenuRouting();
  // Unlike the army popup, these popups are open on both screens.
  bool on = r.MenuCommandPending == 0 &&
            (r.ActiveScreenKind == kScreenKindSetup || r.ActiveScreenKind == kScreenKindGame);
  uint8_t grey = on ? 0 : 1;
  if (MenuRouting().infoPopupsGrey != grey) {
    MenuRouting().infoPopupsGrey = grey;
    DrawMenuBar();
  }
  return on;
}

// Lets a submenu take its state from an item in it; an id outside the table counts as disabled.
bool StoringEnabled(int id) {
  const StoringEntry* e = FindEntry(id);
  return e && Enabled(*e);
}

MenuUpdate StateOfSubmenu(int id) {
  MenuUpdate u;
  const MenuRoutingState& r = MenuRouting();
  // Asking for a popup's state can redraw the menu bar, as ArmyPopupEnabled and InfoPopupsEnabled
  // do so on a change. The checked mark is not set for any submenu.
  switch (id) {
    case kMenuStateNewGame: u.enabled = StoringEnabled(32858); break;
    case kMenuStateSize: u.enabled = StoringEnabled(32848); break;
    case kMenuStateViewScreen:
    case kMenuStateBattleMode:
      u.enabled = r.MenuCommandPending == 0 && r.ActiveScreenKind == kScreenKindGame;
      break;
    case kMenuStateArmyPopup: u.enabled = ArmyPopupEnabled(); break;
    case kMenuStateInfoPopup:
    case kMenuStateChatPopup: u.enabled = InfoPopupsEnabled(); break;
    case kMenuStateNews: u.enabled = StoringEnabled(32798); break;
    case kMenuStateOrganize:
      // The submenu stays open as long as at least one of its four commands can be used.
      u.enabled = StoringEnabled(32852) || StoringEnabled(32853) || StoringEnabled(32854) ||
                  StoringEnabled(32855);
      break;
    default: u.enabled = false; break;
  }
  return u;
}

// Stores the command for the active screen. 移動/固定 and リアル/簡易
// store only when they change something; nothing stored leaves the
// pending flag alone, so the menu never stays greyed.
bool Store(const StoringEntry& e) {
  MenuRoutingState& r = MenuRouting();
  const uint8_t disp = DisplayBits();
  // With kDisplayViewFixed already set, 32862 returns here before anything is written, while 32861
  // goes on and is stored.
  switch (e.info.id) {
    case 32861: if ((disp & kDisplayViewFixed) == 0) return false; break;
    case 32862: if ((disp & kDisplayViewFixed) != 0) return false; break;
    case 32863: if ((disp & kDisplaySimpleBattles) == 0) return false; break;
    case 32864: if ((disp & kDisplaySimpleBattles) != 0) return false; break;
    default: break;
  }
  // Only the active screen's index is written: 32788 stores 12 on the game screen and 4 on the
  // setup screen.
  if (r.ActiveScreenKind == kScreenKindGame && e.info.gameIndex >= 0) {
    r.GameCommandIndex = e.info.gameIndex;
  } else if (r.ActiveScreenKind == kScreenKindSetup && e.info.setupIndex >= 0) {
    r.SetupCommandIndex = e.info.setupIndex;
  } else {
    return false;
  }
  // Set only after an index is in place, so the flag never greys the menu for a command that was
  // not recorded.
  r.MenuCommandPending = 1;
  if (e.info.wake) InputWakeFlag() = 1;
  return true;
}

void ToggleSoundEffects() {
  GameSettings* s = Settings();
  // This is the same device bit that QueryMenuUpdate tests for 32817; without it the option stays
  // as it was.
  if (!s || (s->devices & 0x04) == 0) return;
  s->options ^= kOptionSoundEffects;
  if (s->options & kOptionSoundEffects) CloseWave();
}

void ToggleMusic() {
  GameSettings* s = Settings();
  if (!s || (s->devices & 0x01) == 0) return;
  if (s->options & kOptionMusic) {
    StopBgm();
    s->options &= static_cast<uint8_t>(~kOptionMusic);
  } else {
    // The option is switched on before the tune starts. If PlayBgm returns -1, message 2091 is
    // shown and the option stays on.
    s->options |= kOptionMusic;
    if (PlayBgm(CurrentBgmTune()) == -1) {
      MapShowMessageBox(2091);
    }
  }
}

void RunSpeedDialog() {
  int speed = RunGameSpeedDialog(GetGameSpeed());
  // A negative result leaves the speed alone and sends nothing over the link.
  if (speed < 0) return;
  SetGameSpeed(speed);
  // Sends the speed read back after setting it, not the dialog's raw result.
  Link().SendGameSpeed(GetGameSpeed());
}

}  // namespace

MenuRoutingState& MenuRouting() { return ScreenPart().menuRouting; }

void ResetMenuRouting() {
  // Reset covers only the routing state and keeps its settings pointer; the wake flag lives
  // elsewhere and is cleared separately.
  MenuRouting().Reset();
  InputWakeFlag() = 0;
}

const StoringCommandInfo* FindStoringCommand(int id) {
  // Help aliases are not applied here, so 57667 gives null although 32866 is found. The pointer
  // leads into the constant table and stays valid.
  const StoringEntry* e = FindEntry(id);
  return e ? &e->info : nullptr;
}

// Holds 0 to 4 once one of the ids 33000 to 33004 has been chosen, 3 and 4 being the modem modes.
int GameTypeChoice() { return View().gameTypeChoice; }

MenuUpdate QueryMenuUpdate(int id) {
  // Submenu ids are split off before the alias step; 0 and negative ids fall through and end up
  // disabled.
  if (id > 0 && id < 32768) return StateOfSubmenu(id);
  id = HelpAlias(id);
  MenuUpdate u;
  if (const StoringEntry* e = FindEntry(id)) {
    u.enabled = Enabled(*e);
    u.checked = Checked(id);
    // The toolbar-served handlers keep the top-level popups in step.
    if (id == 32784) ArmyPopupEnabled();
    if (id == 32798) InfoPopupsEnabled();
    return u;
  }
  switch (id) {
    case 32817:
      u.enabled = (DeviceBits() & 0x04) != 0;
      u.checked = (OptionBits() & kOptionSoundEffects) != 0;
      break;
    case 32818:
      u.enabled = (DeviceBits() & 0x01) != 0;
      u.checked = (OptionBits() & kOptionMusic) != 0;
      break;
    case 32819:
      // The pending flag plays no part here, because this switch acts at once and stores no index.
      u.enabled = MenuRouting().ActiveScreenKind == kScreenKindGame;
      u.checked = (DisplayBits() & kDisplayFastMessages) != 0;
      break;
    case 32860:
    case 33000:
    case 32771:  // handled by the frame
    case 57664:
    case 57665:
      u.enabled = true;
      break;
    case 33001:
    case 33002:
      u.enabled = Shell().networkAvailable != 0;
      break;
    // The modem modes: the call or answer itself tells when there is no modem.
    case 33003:
    case 33004:
      u.enabled = true;
      break;
    default:
      u.enabled = false;
      break;
  }
  return u;
}

bool OnMenuCommand(int id) {
  // The query applies the alias itself, so the original id is passed and mapped again below for
  // the dispatch.
  if (!QueryMenuUpdate(id).enabled) return false;
  id = HelpAlias(id);
  // Store can still return false for an enabled item, namely when the chosen view or battle mode
  // is already in force.
  if (const StoringEntry* e = FindEntry(id)) return Store(*e);
  switch (id) {
    case 32817: ToggleSoundEffects(); return true;
    case 32818: ToggleMusic(); return true;
    case 32819:
      if (GameSettings* s = Settings()) s->displayOptions ^= kDisplayFastMessages;
      return true;
    case 32860: RunSpeedDialog(); return true;
    case 33000: View().gameTypeChoice = 0; return true;
    case 33001: View().gameTypeChoice = 1; return true;
    case 33002: View().gameTypeChoice = 2; return true;
    // The modem modes.
    case 33003: View().gameTypeChoice = 3; return true;
    case 33004: View().gameTypeChoice = 4; return true;
    // Enabled ids without a case here, such as 32771, 57664 and submenu ids, also return false.
    default: return false;
  }
}

void DropPendingMenuCommands() {
  // Only the two indexes are dropped; MenuCommandPending keeps its value, while ResetMenuRouting
  // clears that too.
  MenuRouting().SetupCommandIndex = -1;
  MenuRouting().GameCommandIndex = -1;
}

}  // namespace dz
