#include "screens/setup_steps.h"

#include <cstdio>
#include <cstring>

#include "corps/corps_edit.h"
#include "corps/corps_slots.h"
#include "corps/mapsetup.h"
#include "platform/clock.h"
#include "platform/stage_trace.h"
#include "records/game_settings.h"
#include "screen/input_wait.h"
#include "screen/menu_box.h"
#include "screen/message_box.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/zones.h"
#include "screens/screens_parts.h"
#include "shell/link_iface.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/wait_scope.h"
#include "world/weapons.h"

namespace dz {

namespace {

constexpr int kRowTops[kStatusRowCount] = {162, 184, 206, 228, 250, 274, 296};
// Prompts of the steps, by the first missing bit.
constexpr int kStepPrompts[6] = {11093, 11094, 11095, 11096, 11097, 11098};
// Row texts while not done.
constexpr int kRowNotDone[kStatusRowCount] = {11086, 11087, 11088, 11089, 11090, 11091, 11092};
// The bit each row shows.
constexpr uint8_t kRowBits[kStatusRowCount] = {kSetupMode, kSetupMap, kSetupCountry, kSetupDeployed,
                                               kSetupConfirmed, kSetupCorps, kSetupCountry};

const char* Str(int id) { return LoadResString(id).c_str(); }

GameSettings& Settings(SetupContext& c) { return *c.world->settings; }

void RowText(int row, const std::string& text, int colour, TextAttr attr = kTextBold) {
  DrawTextCentredInWidth(63, StatusRowTop(row) + 2, text.c_str(), static_cast<int>(text.size()), 16, attr, colour);
}

std::string ArmyName(SetupContext& c, int army) {
  if (army < 1 || army > kArmyCount) return "";
  return TrimmedField(c.Armies()[army - 1].name, 17);
}

// Full-width digits of n (two places).
std::string WideDigits(int n) {
  std::string s;
  const int tens = (n / 10) % 10, ones = n % 10;
  for (int d : {tens, ones}) {
    s += static_cast<char>(0x82);
    s += static_cast<char>(0x4F + d);
  }
  return s;
}

}  // namespace

int StatusRowTop(int row) { return kRowTops[row]; }

std::string TrimmedField(const uint8_t* p, int n) {
  int len = 0;
  while (len < n && p[len]) ++len;
  std::string s(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (s.size() >= 2 && static_cast<uint8_t>(s[s.size() - 2]) == 0x81 && static_cast<uint8_t>(s.back()) == 0x40)
    s.resize(s.size() - 2);
  return s;
}

int CountArmyUnits(const WorldState& w, int army) {
  if (army < 1 || army > kArmyCount) return 0;
  int n = 0;
  for (int i = 0; i < kDeployedPerArmy; ++i)
    if (w.unit(ArmyFirstUnit(army) + i).members != 0) ++n;
  return n;
}

void LayOutSetupZones() {
  ClearClickZones(0);
  for (int i = 0; i < kStatusZoneFirst; ++i) SetClickZone(i, -2, -2, -2, -2);
  for (int r = 0; r < 5; ++r) SetClickZone(kStatusZoneFirst + r, 500, kRowTops[r], 636, kRowTops[r] + 20);
  ClickZones().ClickZoneBase = 0;
}

void DrawSetupStatusPanel(SetupContext& c, int redraw) {
  if (redraw == 0 && (c.PlayFlags() & kPlayOverlay)) return;
  WorldState& w = *c.world;
  uint8_t& flags = c.Flags();
  if (CountArmyUnits(w, w.OwnArmy()) == 0) flags &= 0x0F;
  bool firstMissing = true;
  for (int row = 0; row < kStatusRowCount; ++row) {
    const int top = kRowTops[row];
    FillRectPixels(500, top, 636, top + 20, 0, kDrawSet);
    const bool done = (flags & kRowBits[row]) != 0;
    if (!done) {
      RowText(row, Str(kRowNotDone[row]), firstMissing ? 3 : 4);
      firstMissing = false;
      continue;
    }
    switch (row) {
      case 0: {
        // 対戦 PLAYER１ or ２ by this machine's place in a two-player game.
        const int mode = Settings(c).linkMode;
        const int rank = mode == 0 ? 0 : c.files->live.side->localRecordNumber == 2 ? 2 : 1;
        RowText(row, Str(kStrStandardGame + rank), 15);
        break;
      }
      case 1: {
        const std::string name = TrimmedField(c.Header().mapName, 16);
        DrawTextCentredInWidth(62, top + 2, name.c_str(), static_cast<int>(name.size()), 17, kTextBold, 15);
        break;
      }
      case 2:
        RowText(row, ArmyName(c, w.OwnArmy()), 15);
        break;
      case 3:
        DrawTextAt(64, top + 2, Str(kStrUnitCount), kTextBold, 15);
        DrawTextAt(74, top + 2, WideDigits(CountArmyUnits(w, w.OwnArmy())).c_str(), kTextBold, 15);
        break;
      case 4:
        RowText(row, Str(kStrStartDone), 3, kTextShadow);
        break;
      case 5:
        RowText(row, TrimmedField(c.Corps().corpsName, 16), 15, kTextBold | kTextAsTyped);
        break;
      case 6:
        if (w.AllyArmy() == 0) DrawTextAt(69, top + 2, Str(kStrNoAlly), kTextBold, 15);
        else RowText(row, ArmyName(c, w.AllyArmy()), 15);
        break;
    }
  }
  DrawTextAt(65, 320, Str(kStrSetupCaption), kTextBoldShadow, 6);
  RequestRedraw();
}

int CheckSetupSteps(SetupContext& c, int n) {
  const uint8_t flags = c.Flags();
  for (int b = 0; b < n && b < 6; ++b) {
    if (flags & (1 << b)) continue;
    ShowMessageBox(Str(kStepPrompts[b]));
    AlertPause(0);
    return -1;
  }
  return 0;
}

void ClearArmyUnits(SetupContext& c, int a) {
  WorldState& w = *c.world;
  for (int i = a * kUnitsPerArmy; i < (a + 1) * kUnitsPerArmy; ++i) {
    UnitRecord& u = w.unit(i);
    if (u.army == 0) continue;
    if (u.OnMap()) {
      uint8_t& f = w.map.flags[u.CellIndex()];
      f = static_cast<uint8_t>((f & 0x30) | kFlagRedraw);
    }
    std::memset(&u, 0, sizeof u);
  }
  c.PlayFlags() |= kPlaySightChanged;
  ArmyRecord& r = c.Armies()[a];
  r.liveUnits = 0;
  r.startUnits = 0;
}

int ClaimCountry(SetupContext& c, int column, int y) {
  if (CheckSetupSteps(c, 3) != 0) return -1;
  if (c.Flags() & kSetupCountry) {
    ShowMessageBox(Str(kStrCountryFinal));
    return -1;
  }
  ArmyRecord* armies = c.Armies();
  const int at = OpenMenuBox(column, y, 19, kArmyCount);
  auto claimable = [&](int i) { return armies[i].status == kArmyActive && armies[i].commander == 0; };
  for (int i = 0; i < kArmyCount; ++i) {
    const std::string name = TrimmedField(armies[i].name, 17);
    DrawCentredLabelCopy(at + 1, y + 7 + 20 * i, 16, name.c_str(), kTextBoldShadow, claimable(i) ? 15 : 1, 0);
  }
  int choice = -1;
  for (;;) {
    choice = RunMenuSelection(c.lastCountry, kArmyCount);
    if (choice < 0) break;
    c.lastCountry = choice;
    if (!claimable(choice)) {
      AlertPause(1);
      continue;
    }
    ClaimArmy(c, choice);
    break;
  }
  CloseMenuBox(at, y, 19, kArmyCount);
  return choice;
}

void ClaimArmy(SetupContext& c, int a) {
  WorldState& w = *c.world;
  ArmyRecord* armies = c.Armies();
  LinkSession& link = Link();
  const int record = link.LocalRecordNumber();
  armies[a].commander = static_cast<uint8_t>(record);
  if (link.IsLinkGame()) link.BroadcastCampMessage(kCampKindClaim, a, record);
  w.OwnArmy() = static_cast<uint8_t>(a + 1);
  c.Header().player[0].army = static_cast<uint8_t>(a + 1);
  ClearArmyUnits(c, a);
  w.AllyArmy() = armies[a].ally <= kArmyCount ? armies[a].ally : 0;
  c.Header().player[0].allyArmy = w.AllyArmy();
}

void ChangeAlliance(SetupContext& c, int a, int ally) {
  if (a < 0 || a >= kArmyCount || ally < 0 || ally > kArmyCount || ally == a + 1) return;
  WorldState& w = *c.world;
  ArmyRecord* armies = c.Armies();
  armies[a].ally = static_cast<uint8_t>(ally);
  if (ally != 0) armies[ally - 1].ally = static_cast<uint8_t>(a + 1);
  // Alliances that are not mutual any more go.
  for (int j = 1; j <= kArmyCount; ++j) {
    const int other = armies[j - 1].ally;
    if (other != 0 && (other > kArmyCount || armies[other - 1].ally != j)) armies[j - 1].ally = 0;
  }
  const int own = w.OwnArmy();
  if (own >= 1 && own <= kArmyCount) {
    w.AllyArmy() = armies[own - 1].ally;
    c.Header().player[0].allyArmy = w.AllyArmy();
  }
  LinkSession& link = Link();
  if (link.IsLinkGame()) link.BroadcastCampMessage(kCampKindAlliance, a, ally);
  DrawSetupStatusPanel(c, 0);
}

int EnterCorpsSortie(SetupContext& c) {
  WorldState& w = *c.world;
  // The sortie goes into the corps file first; the corps in memory and the
  // army take it over only once it is written, so the two never disagree.
  UserCorpsHeader h = c.Corps();
  std::memcpy(h.sortieStamp, c.Header().startStamp, 4);
  std::memcpy(h.sortieMapName, c.Header().mapName, 16);
  h.sortieArmy = w.OwnArmy();
  if (const int r = WriteWorkingCorpsHeader(c.userDirectory, h); r != 0) return r;
  c.Corps() = h;
  ArmyRecord& own = c.Armies()[w.OwnArmy() - 1];
  own.funds = h.funds.get();
  own.fuel = h.fuel.get();
  own.materials = h.materials.get();
  c.Flags() = 0x0F;
  return 0;
}

int RefuseMapChoiceOnJoiningSide(SetupContext& c) {
  if (Settings(c).linkMode != 2) return 0;
  c.files->StopBox(kStrMapByHost, -1);
  return -1;
}

void StorePlayerInHeader(SetupContext& c) {
  WorldState& w = *c.world;
  const GameSettings& g = Settings(c);
  GamePlayerRecord& p = c.Header().player[(g.linkMode == 2 || g.linkMode == 4) ? 1 : 0];
  if (p.army != 0) return;
  std::memcpy(p.corpsName, c.Corps().corpsName, 16);
  std::memcpy(p.corpsStamp, c.Corps().creationStamp, 6);
  p.army = w.OwnArmy();
  p.allyArmy = w.AllyArmy();
  p.optionBits = g.options;
  p.combatDisplay = g.displayOptions;
  p.hiddenNews = 0;
}

StartFault FindStartFault(SetupContext& c) {
  WorldState& w = *c.world;
  StartFault f;
  int hq[kArmyCount + 1] = {};
  for (const UnitRecord& u : w.units.units)
    if (u.members != 0 && u.army >= 1 && u.army <= kArmyCount && u.typeIndex == kHeadquartersType) ++hq[u.army];
  const ArmyRecord* armies = c.Armies();
  for (int a = 1; a <= kArmyCount; ++a)
    f.noHeadquarters[a] = armies[a - 1].status == kArmyActive && hq[a] == 0;
  // An enemy: the active armies whose ally is none or itself active.
  int enemies = 0;
  for (int a = 1; a <= kArmyCount; ++a) {
    const ArmyRecord& r = armies[a - 1];
    if (r.status != kArmyActive) continue;
    const int ally = r.ally;
    if (ally == 0 || (ally >= 1 && ally <= kArmyCount && armies[ally - 1].status == kArmyActive)) ++enemies;
  }
  f.noEnemy = enemies == 0;
  return f;
}

namespace {

// Whether the working corps file holds a headquarters that automatic
// deployment could still place.
bool CorpsHasHeadquartersToPlace(SetupContext& c) {
  WorldState& w = *c.world;
  UserCorpsFile f;
  if (ReadCorpsFile(c.userDirectory, kWorkingCorpsFile, f, w.weaponCount) != CorpsFileStatus::kOk) return false;
  for (const UserUnitRecord& r : f.units) {
    WeaponRecord rec{};
    if (r.weaponId.get() == 0 || r.members == 0 || r.deployedRef != 0 || UserUnitChecksumBad(r)) continue;
    if (PeekWeaponRecord(w, r.weaponId.get(), rec) == 0 && rec.typeIndex == kHeadquartersType) return true;
  }
  return false;
}

}  // namespace

int CheckStartConditions(SetupContext& c) {
  const StartFault f = FindStartFault(c);
  bool failed = false;
  for (int a = 1; a <= kArmyCount; ++a) {
    if (!f.noHeadquarters[a]) continue;
    const std::string text = LoadResString(kStrArmyColour1 + a - 1) + LoadResString(kStrNoHeadquarters);
    ShowMessageBox(text.c_str());
    failed = true;
  }
  // The player's own army: what to do about it.
  const int own = c.world->OwnArmy();
  if (own >= 1 && own <= kArmyCount && f.noHeadquarters[own])
    ShowMessageBox(Str(CorpsHasHeadquartersToPlace(c) ? kStrDeployHeadquartersHint : kStrBuyHeadquartersHint));
  if (failed) return -1;
  if (f.noEnemy) {
    ShowMessageBox(Str(kStrNoEnemy));
    return -1;
  }
  return 0;
}

namespace {

// Without the link's choice: a game box offering the standard game.
int ChooseStandardGame(SetupContext& c, int column, int y) {
  const int at = OpenMenuBox(column, y, 16, 1);
  DrawCentredLabelCopy(at + 1, y + 7, 14, Str(kStrStandardGame), kTextBoldShadow, 15, 0);
  const int choice = RunMenuSelection(0, 1);
  CloseMenuBox(at, y, 16, 1);
  if (choice != 0) return -1;
  Settings(c).linkMode = 0;
  return 0;
}

int StepGameMode(SetupContext& c, int y) {
  bool reset = false;
  if (c.Flags() & kSetupCountry) {
    if (ConfirmBox(Str(kStrResetQuestion), 59, 170) != 0) return -1;
    c.Flags() = kSetupCorps | kSetupMode;
    reset = true;
    // The partners set up again from the start as well.
    if (Link().IsLinkGame()) Link().SendSetupReset();
  }
  const int mode = c.gameMode ? c.gameMode->ChooseGameMode(c) : ChooseStandardGame(c, 50, y);
  if (mode >= 0) {
    c.Flags() = kSetupCorps | kSetupMode;
    return 0;
  }
  return reset ? 0 : -1;
}

// A claim in a link game: the claimed army's record and this machine's
// player record go to the partners, the own army's entry of the link
// player table is filled, and the master serves one more heartbeat slot.
void AnnounceClaimToPartners(SetupContext& c) {
  const int own = c.world->OwnArmy();
  if (own < 1 || own > kArmyCount) return;
  LinkSession& link = Link();
  link.SendSetupRecord(own);
  link.SendPlayerRecord();
  if (uint8_t* table = c.files->link.linkTable) {
    LinkPlayerRecord r;
    uint8_t* at = table + (own - 1) * sizeof(LinkPlayerRecord);
    LoadRecord(r, at);
    std::memcpy(r.corpsName, c.Corps().corpsName, 16);
    std::memcpy(r.corpsStamp, c.Corps().creationStamp, 6);
    r.army = static_cast<uint8_t>(own);
    const uint8_t ally = c.Armies()[own - 1].ally;
    r.ally = ally <= kArmyCount ? ally : 0;
    r.optionBits = Settings(c).options;
    r.combatDisplay = Settings(c).displayOptions;
    r.zero26[0] = r.zero26[1] = 0;
    r.playerId = 0;
    r.armyDone = 0;
    StoreRecord(r, at);
  }
  if (link.IsMaster()) link.AddHeartbeatSlot();
}

int StepCountry(SetupContext& c, int y) {
  if (c.Flags() & kSetupCountry) return -1;
  if (ClaimCountry(c, 60, y) < 0) return -1;
  if (const int r = EnterCorpsSortie(c); r != 0) {
    if (r == -2) {
      // The claim goes back so that the country can be chosen again once
      // the folder takes the write (a link partner was already told of it).
      if (!Link().IsLinkGame()) c.Armies()[c.world->OwnArmy() - 1].commander = 0;
      ShowCorpsWriteFailure(kStrSortieUnwritten, kStrSortieAdvice);
    } else {
      ShowMessageBox(Str(kStrCorpsWriteFailed));
    }
    return -1;
  }
  if (Settings(c).linkMode != 0) AnnounceClaimToPartners(c);
  // From now on the menu greys the purchase commands (the corps is on a
  // sortie); the player is told once why they went grey.
  bool& told = ScreensPart().purchasesGreyTold;
  if (!told) {
    told = true;
    ShowMessageBoxTimed(Str(kStrPurchasesWhileSortied), 2, 6);
  }
  return 0;
}

int StepDeploy(SetupContext& c) {
  if (c.Flags() & kSetupConfirmed) return -1;
  if (AutoDeployCorps(c) == 0) {
    c.Flags() |= kSetupDeployed;
    return 0;
  }
  return (c.Flags() & kSetupCountry) ? -1 : 0;
}

constexpr int kStrWaitingForPartnerSetup = 11312;
// The start wait's sleep between turns (an arrival from a partner ends it).
constexpr int kStartWaitTurnMs = 100;

// After the start is confirmed: the game starts; in a link game once every
// partner is ready. The wait serves the set-up codes (a partner's restart
// or reset changes the flags and ends it, as Shift and Ctrl held do);
// a lost link ends it through the pump's check and never starts the game.
int WaitForPeerSetup(SetupContext& c) {
  if (!(c.Flags() & kSetupCountry)) return 0;
  if (LinkMode() == 0) {
    StorePlayerInHeader(c);
    throw LeaveSetupScene(3);
  }
  LinkSession& link = Link();
  TraceStage("start-wait");  // stage mark for whole-process runs
  ShowMessageBox(Str(kStrWaitingForPartnerSetup));
  c.Flags() |= kSetupWaiting;
  const uint8_t remembered = c.Flags();
  StorePlayerInHeader(c);
  link.SendSetupStart();
  Clock& clock = CurrentClock();
  for (;;) {
    // A code found is handled in the same turn, so that a partner's start
    // that came with its ready is read before this side leaves.
    if (!link.LinkCodePending()) link.PollLinkCodes();
    if (link.LinkCodePending()) link.HandleLinkCode(0);
    if (c.Flags() != remembered || IsAbortChordHeld() == 0) return 0;
    link.PumpLink();
    link.SendHeartbeats();
    const bool up = link.IsConnected() && !link.IsLost();
    if (up && link.AllPlayersReady()) throw LeaveSetupScene(3);
    {
      WaitScope scope(clock.PerfCounter() + clock.PerfFrequency() * kStartWaitTurnMs / 1000);
      PumpMessages(1);
    }
    if (!up || LinkMode() == 0) return 0;
  }
}

int StepStart(SetupContext& c, int y) {
  if (CheckStartConditions(c) != 0) return -1;
  if (ConfirmBox(Str(kStrStartQuestion), 66, y) != 0) return -1;
  c.Flags() |= kSetupConfirmed;
  return WaitForPeerSetup(c);
}

}  // namespace

int RunSetupStep(SetupContext& c, int step) {
  if (step < 0) {
    constexpr uint8_t kOrder[5] = {kSetupMode, kSetupMap, kSetupCountry, kSetupDeployed, kSetupStarted};
    for (int s = 0; s < 5 && step < 0; ++s)
      if (!(c.Flags() & kOrder[s])) step = s;
    if (step < 0) return -1;  // every step done
  }
  if (step > 4) return -1;
  if (CheckSetupSteps(c, step + 1) != 0) return -1;
  c.PlayFlags() |= kPlayOverlay;
  struct OverlayOff {
    SetupContext& c;
    ~OverlayOff() { c.PlayFlags() &= static_cast<uint8_t>(~kPlayOverlay); }
  } overlay{c};
  const int y = 20 * step + 162;
  int r = -1;
  switch (step) {
    case 0:
      r = StepGameMode(c, y);
      break;
    case 1:
      if (c.Flags() & kSetupCountry) break;
      if (RefuseMapChoiceOnJoiningSide(c) != 0) break;
      r = LoadMapOrGameFromList(c, -1);
      if (r == 0) r = PrepareLoadedMap(*c.files);
      break;
    case 2:
      if (!(c.Flags() & kSetupCountry) && TellBuyBeforeCountry(c)) break;  // first-game hint
      r = StepCountry(c, y);
      break;
    case 3:
      r = StepDeploy(c);
      break;
    case 4:
      r = StepStart(c, y);
      break;
  }
  if (r == 0) {
    c.PlayFlags() &= static_cast<uint8_t>(~kPlayOverlay);
    DrawSetupStatusPanel(c, 1);
  }
  return r;
}

// ---- first-game hint: buying before the country ----

namespace {

// Whether the working corps holds no unit but headquarters while its funds
// buy at least the cheapest other weapon of its purchasable list.
bool CorpsCouldBuyMoreThanHeadquarters(SetupContext& c) {
  WorldState& w = *c.world;
  UserCorpsFile f;
  if (ReadCorpsFile(c.userDirectory, kWorkingCorpsFile, f, w.weaponCount) != CorpsFileStatus::kOk) return false;
  for (const UserUnitRecord& r : f.units) {
    WeaponRecord rec{};
    if (r.weaponId.get() == 0 || r.members == 0 || UserUnitChecksumBad(r)) continue;
    if (PeekWeaponRecord(w, r.weaponId.get(), rec) == 0 && rec.typeIndex != kHeadquartersType) return false;
  }
  const UserCorpsHeader& h = c.Corps();
  int32_t cheapest = -1;
  for (const u16le& id : h.purchasable) {
    WeaponRecord rec{};
    if (id.get() == 0 || PeekWeaponRecord(w, id.get(), rec) != 0) continue;
    if (rec.typeIndex >= kUnitTypeCount || rec.typeIndex == kHeadquartersType) continue;
    const int32_t price = PurchasePrice(rec);
    if (cheapest < 0 || price < cheapest) cheapest = price;
  }
  return cheapest >= 0 && h.funds.get() >= cheapest;
}

}  // namespace

bool TellBuyBeforeCountry(SetupContext& c) {
  bool& told = ScreensPart().buyBeforeCountryTold;
  if (told || Link().IsLinkGame() || !CorpsCouldBuyMoreThanHeadquarters(c)) return false;
  told = true;
  TraceStage("hint-buy");
  ShowMessageBoxTimed(Str(kStrBuyBeforeCountry), kFirstGameHintHalfSeconds, 2);
  return true;
}

}  // namespace dz
