/*
 * Runs the list screen on which the player changes the units of the working corps file: pack,
 * replenishment, disposal, name or purchase. RunCorpsUnitScreen reads the file once, then loops
 * between list input and the popup for the picked row. Each edit is made on copies of the record
 * and the header, which CommitCorpsChange then takes over together, so a cancelled popup leaves
 * nothing behind. Click zones are shared through ClickZones(): popups over the list number theirs
 * from a raised base, which must be back before the list takes input. Purchases and disposals call
 * for a sort, done when the screen closes.
 */
#include "screens/corps_unit_screen.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/list_window.h"
#include "screen/menu_box.h"
#include "screen/message_box.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/window_frame.h"
#include "screen/zones.h"
#include "screens/purchase.h"
#include "screens/weapon_card.h"
#include "shell/pages.h"
#include "shell/link_iface.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/wait_scope.h"
#include "world/world_state.h"

namespace dz {

namespace {

enum : int {
  kStrDeployed = 11371,
  kStrDamaged = 11372,
  kStrDispose = 11373,
  kStrFunds = 11374,
  kStrHeads = 11375,
  kStrEmptyRow = 11376,
  kStrPackHeads = 11377,
  kStrNoFundsRepair = 11378,
  kStrRepairCost = 11379,
  kStrCannotReplenish = 11380,
  kStrNoFundsBuy = 11381,
  kStrArrows = 11382,
  kStrCountCost = 11383,
  kStrOkCancel = 11384,
  kStrTitleFirst = 11402,
  kStrHeadPack = 11407,
  kStrHeadStrength = 11408,
  kStrHeadSorties = 11409,
};

// Highest record index that may stand in the top row: with 100 records and 12 rows, a page from 88
// shows 88 to 99 and ends on the last one.
constexpr int kFirstRecordMax = kUserUnitCount - kCorpsListRows;  // 88
constexpr int kPopupZoneRaise = 20;

void Say(int id) { ShowMessageBox(LoadResString(id).c_str()); }

// The zone base raised for a popup and put back however it ends.
struct ZoneBaseRaised {
  // The base as it was on entry. The destructor writes it back, so leaving the block by continue,
  // as happens when a weapon record does not load, restores it too.
  int16_t was;
  explicit ZoneBaseRaised(int by) : was(ClickZones().ClickZoneBase) {
    ClickZones().ClickZoneBase = static_cast<int16_t>(was + by);
  }
  ~ZoneBaseRaised() { ClickZones().ClickZoneBase = was; }
};

// Uses the base as it is at the call, so it belongs outside the life of a ZoneBaseRaised; inside
// one, the thumb would get a zone number 20 too high.
int BarZone() { return ClickZones().ClickZoneBase + kListZoneBar; }

// Before the list takes input: the link's turn, and in a link game the
// wait while the partner's ping or a sent unit record is unanswered; the
// ping goes out again after 65280 turns of waiting. False to leave.
bool ServeLinkBeforeInput() {
  LinkSession& link = Link();
  if (!ServeSetupLinkTurn(link)) return false;
  if (!link.IsLinkGame()) return true;
  // The loop header has no step: counting the turns is left to HoldSetupInputTurn. The abort chord
  // is tested on each pass so that a silent partner cannot lock the player in.
  for (int turns = 0; HoldSetupInputTurn(link, turns);) {
    if (IsAbortChordHeld() == 0) return false;
    if (!ServeSetupLinkTurn(link)) return false;
  }
  return true;
}

void DrawWindow(SetupContext& c, const UserCorpsFile& f, int first, int mode) {
  OpenTitledListBox(kCorpsListColumn, kCorpsListTop, kCorpsListWidth, kCorpsListRows);
  DrawCorpsScreenTitle(kCorpsListColumn, kCorpsListTop, kCorpsListWidth, kCorpsListRows, mode,
                       c.Corps().funds.get());
  DrawCorpsUnitRows(*c.world, f, 13, kCorpsRowsTop, first, kCorpsListRows, mode);
  DrawScrollThumb(first, kUserUnitCount, kCorpsListRows, BarZone());
}

// Has to name the same position and size as DrawWindow, which opened the box with them.
void CloseWindow() { CloseTitledListBox(kCorpsListColumn, kCorpsListTop, kCorpsListWidth, kCorpsListRows); }

// ---- the member purchase box ----

struct BuyBox {
  // column counts cells of 8 pixels while row counts pixels, hence 8 * column beside a bare row
  // below. At column 20 the bar runs from 176 to 304; its width is 128 wherever the box stands.
  int column, row;
  int most, count;
  int32_t price, funds;
  int barX0() const { return 8 * column + 16; }
  int barX1() const { return 8 * column + 8 * 20 - 16; }
  int barY() const { return row + 44; }
};

void DrawBuyFigures(const BuyBox& b) {
  FillRectPixels(8 * b.column + 8, b.row + 23, 8 * (b.column + 18), b.row + 40, 1, kDrawSet);
  DrawTextAt(b.column + 1, b.row + 24, LoadResString(kStrCountCost).c_str(), kTextPlain, 15);
  DrawNumber(b.column + 2, b.row + 24, b.count, 2, kTextPlain, 15);
  const int32_t cost = b.price * b.count;
  // A cost above the funds is drawn in colour 2. Such a count can be shown, but RunBuyBox does not
  // accept it on OK.
  DrawNumber(b.column + 10, b.row + 24, static_cast<int>(cost), 6, kTextPlain, cost > b.funds ? 2 : 15);
  FillRectPixels(b.barX0(), b.barY(), b.barX1(), b.barY() + 8, 0, kDrawSet);
  DrawBoxOutline(b.barX0() - 1, b.barY() - 1, b.barX1() + 1, b.barY() + 9, 15, kDrawSet);
  // The filled part follows the count: with most 10 and count 4 it is 128 * 4 / 10 = 51 pixels.
  // The test on most prevents a division by zero.
  const int fill = b.most > 0 ? (b.barX1() - b.barX0()) * b.count / b.most : 0;
  if (fill > 0) FillRectPixels(b.barX0(), b.barY(), b.barX0() + fill, b.barY() + 8, 6, kDrawSet);
  RequestRedraw();
}

// The count chosen, or -1.
int RunBuyBox(BuyBox& b) {
  // Offsets from the zone base for the five zones set below, and the values the click test is
  // compared with.
  constexpr int kUp = 0, kDown = 1, kBar = 2, kOk = 3, kCancel = 4;
  // Taller than the list's rows need, so the buttons sit inside the frame.
  const int width = 20, height = 84;
  DrawWindowFrame(b.column, b.row, width, height);
  ClickZones().ZoneHighlightColour = 7;
  const int x = 8 * b.column;
  DrawTextAt(b.column + 1, b.row + 6, LoadResString(kStrArrows).c_str(), kTextBold, 15);
  DrawTextAt(b.column + 3, b.row + 58, LoadResString(kStrOkCancel).c_str(), kTextBold, 15);
  const int base = ClickZones().ClickZoneBase;
  ClearClickZones(base);
  SetClickZone(base + kUp, x + 6, b.row + 5, x + 26, b.row + 22);
  SetClickZone(base + kDown, x + 30, b.row + 5, x + 50, b.row + 22);
  SetClickZone(base + kBar, b.barX0() + kZoneNoHighlight, b.barY(), b.barX1(), b.barY() + 9);
  // The labels: OK at box columns 3 to 6, cancel at 12 to 15.
  SetClickZone(base + kOk, x + 8 * 3 - 4, b.row + 56, x + 8 * 7 + 4, b.row + 75);
  SetClickZone(base + kCancel, x + 8 * 12 - 4, b.row + 56, x + 8 * 16 + 4, b.row + 75);
  DrawBuyFigures(b);
  int zone = -1, result = -1;
  // The button that opened the box may still be down; it is let go first so that it does not count
  // as a click in here.
  WaitButtonsReleased();
  {
    WaitScope scope;
    for (;;) {
      const int code = PollInputKeysFirst();
      if (code == 0) {
        zone = TrackZoneHover(zone);
        continue;
      }
      if (code == kPollRightClick || code == kKeyEsc) {
        AlertPause(1);
        break;
      }
      const int before = b.count;
      if (code == kKeyUp || code == kKeyRight) ++b.count;
      else if (code == kKeyDown || code == kKeyLeft) --b.count;
      else if (code == kPollLeftClick) {
        const HostPoint p = Input().polledPointer;
        const int at = HitTestZones(p.x, p.y);
        // The arrows step by one, and a click on the bar gives the count under the pointer,
        // reckoned in tenths of a pixel. With most 10 a step is 1280 / 10 + 1 = 129 tenths, so
        // offset 64 gives 640 / 129 + 1 = 5 and offset 127 gives 1270 / 129 + 1 = 10.
        if (at == kUp) ++b.count;
        else if (at == kDown) --b.count;
        else if (at == kBar)
          b.count = (p.x - b.barX0()) * 10 / ((b.barX1() - b.barX0()) * 10 / std::max(b.most, 1) + 1) + 1;
        else if (at == kOk) {
          // OK closes the box when the funds cover the cost; otherwise the box stays open and the
          // count can be lowered.
          if (b.price * b.count <= b.funds) {
            result = b.count;
            break;
          }
          AlertPause(1);
        } else if (at == kCancel) {
          AlertPause(1);
          break;
        }
      }
      // Steps past either end are pulled back here: at count 1 the down arrow gives 0, which
      // becomes 1 again, and nothing is redrawn.
      b.count = std::clamp(b.count, 1, std::max(b.most, 1));
      if (b.count != before) DrawBuyFigures(b);
    }
  }
  if (zone >= 0) HighlightZoneChecked(zone);
  RestoreScreenRect(b.column, b.row, width, height);
  WaitButtonsReleased();
  return result;
}

}  // namespace

void DrawCorpsFunds(int32_t funds) {
  // The field is wiped first, so that a shorter figure leaves no digits of a longer one.
  FillRectCells(50, kCorpsListTop + 3, 8, 17, 1, kDrawSet);
  DrawNumber(50, kCorpsListTop + 4, static_cast<int>(funds), 8, kTextBold, 15);
}

void DrawCorpsScreenTitle(int column, int row, int width, int rows, int mode, int32_t funds) {
  (void)width;
  (void)rows;
  (void)column;
  // The titles follow one another in mode order, so mode 3 takes 11402 + 3 = 11405. The clamp
  // keeps the id within the five titles.
  const int m = std::clamp(mode, 0, 4);
  DrawTextAt(18, row + 4, LoadResString(kStrTitleFirst + m).c_str(), kTextBold, 15);
  DrawTextAt(42, row + 4, LoadResString(kStrFunds).c_str(), kTextBold, 15);
  DrawCorpsFunds(funds);
  DrawTextAt(13, row + 26, LoadResString(kStrHeads).c_str(), kTextPlain, 15);
  // The head must match the figure DrawCorpsUnitRows puts in this column: pack, strength, or
  // sorties for the remaining modes.
  const int head = m == 0 ? kStrHeadPack : m == 1 ? kStrHeadStrength : kStrHeadSorties;
  DrawTextAt(25, row + 26, LoadResString(head).c_str(), kTextPlain, 15);
  RequestRedraw();
}

void DrawCorpsUnitRows(WorldState& w, const UserCorpsFile& f, int column, int row, int first, int rows, int mode) {
  for (int i = 0; i < rows; ++i) {
    const int y = row + 21 * i;
    const int n = first + i;
    // Each row is wiped before the range test, so a row past the last record comes out blank and
    // scrolling needs no clearing of its own.
    FillRectPixels(8 * column - 4, y - 1, 8 * (kCorpsListColumn + kCorpsListWidth) - 13, y + 17, 0, kDrawSet);
    if (n < 0 || n >= kUserUnitCount) continue;
    DrawNumber(column, y, n + 1, 3, kTextPlain, 15);
    const UserUnitRecord& r = f.units[n];
    WeaponRecord wr{};
    // An empty record, a weapon that cannot be read and a type index beyond the table share the
    // empty-row text. The type test has to come before unitTypes.rows is indexed below.
    if (r.weaponId.get() == 0 || PeekWeaponRecord(w, r.weaponId.get(), wr) != 0 ||
        wr.typeIndex >= kUnitTypeCount) {
      DrawTextAt(17, y, LoadResString(kStrEmptyRow).c_str(), kTextPlain, 1);
      continue;
    }
    const bool deployed = r.deployedRef != 0;
    const int colour = deployed ? 1 : 15;
    // Colour 6 marks a unit below the weapon's full members; a deployed unit keeps colour 1
    // whatever its losses.
    DrawNumber(17, y, r.members, 2, kTextPlain, !deployed && r.members < wr.members ? 6 : colour);
    DrawGradeLetter(21, y, r.experience, colour);
    DrawFramedUnitIcon(30, y, w.unitTypes.rows[wr.typeIndex].icon, colour);
    if (mode == kCorpsModePack) {
      DrawWideNumber(26, y, r.pack + 1, 1, kTextPlain, colour);
    } else if (mode == kCorpsModeReplenish) {
      // Strength is measured against the present members, not a full unit: 3 members at
      // memberStrength 10 are in order with 30.
      const bool short_ = !deployed && r.strength != r.members * wr.memberStrength;
      DrawNumber(25, y, r.strength, 3, kTextPlain, short_ ? 6 : colour);
    } else {
      DrawNumber(25, y, r.sorties, 3, kTextPlain, colour);
    }
    DrawTextN(33, y, reinterpret_cast<const char*>(wr.shortName), 8, kTextPlain, colour);
    DrawTextN(42, y, reinterpret_cast<const char*>(r.name), 16, kTextAsTyped, colour);
  }
  RequestRedraw();
}

int ChooseWeaponPack(const WeaponRecord& w, int current) {
  ClickZones().ZoneHighlightColour = 7;
  // The weapon card's weapons table below the choice: a frame box of 47
  // columns and 124 rows.
  constexpr int kTableColumn = 14, kTableTop = 240, kTableWidth = 47, kTableRows = 124;
  SaveScreenRect(kTableColumn, kTableTop, kTableWidth, kTableRows);
  DrawWeaponsTable(PanelSide::kSetup, w, kTableColumn, kTableTop);
  // Tall and wide enough for the four pack rows and the fuel column.
  constexpr int kColumn = 14, kTop = 100, kWidth = 31, kHeight = 100;
  DrawWindowFrame(kColumn, kTop, kWidth, kHeight);
  // A black table, so that the empty packs' dark colour shows.
  FillRectPixels(8 * kColumn + 4, kTop + 4, 8 * (kColumn + kWidth - 1) - 4, kTop + kHeight - 11, 0, kDrawSet);
  DrawTextAt(15, 108, LoadResString(kStrPackHeads).c_str(), kTextPlain, 15);
  const int base = ClickZones().ClickZoneBase;
  ClearClickZones(base);
  // One zone per pack in pack order, so the menu's answer is the pack index itself. Rows stand 17
  // pixels apart: pack 2 is at 126 + 34 = 160.
  for (int k = 0; k < kWeaponPackCount; ++k) {
    const WeaponPack& p = w.packs[k];
    const int y = 126 + 17 * k;
    const bool now = k == current;
    // The current pack is bright and bold even if PackUsable turns it down; other packs it turns
    // down are dark.
    const int colour = now ? 15 : PackUsable(p) ? 15 : 1;
    const TextAttr attr = now ? kTextBold : kTextPlain;
    for (int j = 0; j < 5; ++j) DrawNumber(15 + 3 * j, y, p.ammo[j], 3, attr, colour);
    DrawNumber(30, y, p.ecm, 3, attr, colour);
    DrawNumber(34, y, p.tankValue, 3, attr, colour);
    DrawNumber(38, y, p.fuel.get(), 5, attr, colour);
    SetClickZone(base + k, 120, y - 1, 344, y + 15);
  }
  RequestRedraw();
  int chosen = -1;
  for (;;) {
    const int k = RunMenuSelection(current >= 0 && current < kWeaponPackCount ? current : -1, kWeaponPackCount);
    if (k < 0) break;
    // A pack that is not usable is refused and the menu runs again, so the loop ends with a usable
    // pack or a cancel.
    if (PackUsable(w.packs[k])) {
      chosen = k;
      break;
    }
    AlertPause(1);
  }
  RestoreScreenRect(kColumn, kTop, kWidth, kHeight);
  RestoreScreenRect(kTableColumn, kTableTop, kTableWidth, kTableRows);
  return chosen;
}

// PlanReplenish decides what the record and the funds allow; this function asks the player where
// needed and applies the plan. Where a question is asked, r and funds are touched after the
// answer, so a refusal leaves both as they were.
int ReplenishUserUnit(UserUnitRecord& r, const WeaponRecord& w, int32_t& funds, int column, int row) {
  const ReplenishPlan plan = PlanReplenish(r, w, funds);
  switch (plan.kind) {
    case ReplenishKind::kRepair: {
      // The points in 3 places ending at the text's first '0', the cost in
      // 6 places ending at its last.
      std::string text = LoadResString(kStrRepairCost);
      const size_t firstZero = text.find('0'), lastZero = text.rfind('0');
      // With the first '0' at index 12 the points fill 10 to 12, and with the last at index 30 the
      // cost fills 25 to 30. A text without these places is shown as it stands, since the writes
      // could start before its beginning.
      if (firstZero != std::string::npos && firstZero >= 2 && lastZero >= 5 && lastZero > firstZero) {
        FormatNumberPaddedLong(text.data() + firstZero - 2, 3, plan.points);
        FormatNumberPaddedLong(text.data() + lastZero - 5, 6, plan.cost);
      }
      if (ConfirmBox(text.c_str(), 20, 180) != 0) return -1;
      ApplyRepair(r, w, plan, funds);
      return 0;
    }
    // A cut is applied without a question and reported as a change, so the caller saves it.
    case ReplenishKind::kCut:
      ApplyRepair(r, w, plan, funds);
      return 0;
    case ReplenishKind::kFull:
      Say(kStrCannotReplenish);
      return -1;
    case ReplenishKind::kNoFunds:
      // Lack of funds arrives as one kind for both cases; a strength below full tells that the
      // money was wanted for a repair and not for new members.
      Say(r.strength < FullStrength(r, w) ? kStrNoFundsRepair : kStrNoFundsBuy);
      return -1;
    case ReplenishKind::kBuy:
      break;
  }
  // The box is 20 columns wide, so a column of 60 or more becomes 60 and the box ends at column
  // 80. The count starts at the most the plan allows.
  BuyBox b{column + 20 >= 80 ? 60 : column, row, plan.most, plan.most, plan.price, funds};
  const int count = RunBuyBox(b);
  if (count < 1) return -1;
  return ApplyMembers(r, w, count, funds) ? 0 : -1;
}

void RunCorpsUnitScreen(SetupContext& c, int mode) {
  if (mode < 0 || mode > 4) return;
  const std::string& dir = c.userDirectory;
  const int weapons = c.world->weaponCount;
  UserCorpsFile f;
  const CorpsCheck opened = ReadWorkingCorpsChecked(dir, c.Corps(), weapons, f);
  if (opened != CorpsCheck::kOk) {
    Say(CorpsCheckMessage(opened));
    return;
  }
  // first is the record in the top row. purchaseFirst lives outside the loop and is handed to each
  // purchase in turn.
  int first = 0, purchaseFirst = 0, sortNeeded = 0;
  bool refused = false;
  DrawWindow(c, f, first, mode);
  Link().BroadcastSetupPing();
  for (;;) {
    if (IsAbortChordHeld() == 0) break;  // Shift+Ctrl without D
    if (!ServeLinkBeforeInput()) break;
    const int nav = RunPagedListNav(-1);
    if (nav == kListCancel) break;
    int wanted = first;
    if (nav == kListPageUp) wanted = std::max(first - kCorpsListRows, 0);
    else if (nav == kListPageDown) wanted = std::min(first + kCorpsListRows, kFirstRecordMax);
    else if (nav == kListZoneUp) wanted = std::max(first - 1, 0);
    else if (nav == kListZoneDown) wanted = std::min(first + 1, kFirstRecordMax);
    else if (nav == kListZoneBar) {
      const int to = DragScrollThumb(first, kUserUnitCount, kCorpsListRows, kListZoneBar);
      if (to < 0) {
        AlertPause(1);
      } else {
        // Drawing a thumb a second time takes it off. The drag leaves one at the new place, so
        // these calls remove it and put the old one back, which the common move below then swaps.
        DrawScrollThumb(to, kUserUnitCount, kCorpsListRows, BarZone());
        DrawScrollThumb(first, kUserUnitCount, kCorpsListRows, BarZone());
        wanted = std::min(to, kFirstRecordMax);
      }
    }
    if (nav < kListZoneFirstRow) {
      if (wanted != first) {
        DrawScrollThumb(first, kUserUnitCount, kCorpsListRows, BarZone());
        first = wanted;
        DrawScrollThumb(first, kUserUnitCount, kCorpsListRows, BarZone());
        DrawCorpsUnitRows(*c.world, f, 13, kCorpsRowsTop, first, kCorpsListRows, mode);
      }
      continue;
    }
    const int row = nav - kListZoneFirstRow;
    if (row >= kCorpsListRows) continue;
    HighlightZoneChecked(nav);  // the list lights the row it returns
    // The button that picked the row is still down: released first, it
    // cannot also answer the popup or the list that opens under it.
    WaitButtonsReleased();
    const int n = first + row;
    // Work goes on in a copy; f keeps the old record until the commit.
    UserUnitRecord rec = f.units[n];
    if (rec.deployedRef != 0) {
      Say(kStrDeployed);
      continue;
    }
    // An empty row can be picked for a purchase; the other modes need a unit to work on and pass
    // it over without a message.
    if (mode != kCorpsModePurchase && (rec.members == 0 || rec.weaponId.get() == 0)) continue;
    // Disposal is allowed on a damaged record because it wipes the contents. The other modes would
    // build on them and then give the record a fresh, matching checksum.
    if (mode != kCorpsModeDispose && UserUnitChecksumBad(rec)) {
      Say(kStrDamaged);
      continue;
    }
    UserCorpsHeader h = c.Corps();
    bool changed = false;
    WorldState& w = *c.world;
    if (mode == kCorpsModePurchase) {
      CloseWindow();
      changed = RunWeaponPurchase(c, h, rec, purchaseFirst) == 0;
      if (changed) ++sortNeeded;
    } else {
      ZoneBaseRaised raised(kPopupZoneRaise);
      if (mode == kCorpsModePack || mode == kCorpsModeReplenish) {
        if (LoadWeaponRecordMenu(w, rec.weaponId.get(), 2) != 0) continue;
        const WeaponRecord& wr = w.slots.slot[2];
        if (mode == kCorpsModePack) {
          const int p = ChooseWeaponPack(wr, rec.pack);
          changed = p >= 0 && ApplyPack(rec, wr, p);
        } else {
          int32_t funds = h.funds.get();
          changed = ReplenishUserUnit(rec, wr, funds, 20, 150) == 0;
          // Written back even when nothing changed, which does no harm: h is a copy, dropped
          // unless changed is set.
          h.funds = funds;
        }
      } else if (mode == kCorpsModeDispose) {
        if (ConfirmBox(LoadResString(kStrDispose).c_str(), 30, 170) == 0) {
          std::memset(&rec, 0, sizeof rec);
          changed = true;
          ++sortNeeded;
        }
      } else {
        changed = EnterUnitName(rec);
      }
    }
    if (changed) {
      // The checksum goes in after the last edit and before the write; otherwise the record would
      // count as damaged at the next pick.
      SetUserUnitChecksum(rec);
      const CorpsCheck k = CommitCorpsChange(dir, c.Corps(), h, n, &rec, weapons, &f);
      if (k != CorpsCheck::kOk) {
        if (mode == kCorpsModePurchase) DrawWindow(c, f, first, mode);
        Say(CorpsCheckMessage(k));
        // A failed write ends the screen, and this flag also holds back the closing sort.
        refused = true;
        break;
      }
    }
    // The popups here set the highlight colour to 7; the list goes on with 15.
    ClickZones().ZoneHighlightColour = 15;
    if (mode == kCorpsModePurchase) {
      DrawWindow(c, f, first, mode);
    } else {
      DrawCorpsFunds(c.Corps().funds.get());
      DrawCorpsUnitRows(*c.world, f, 13, kCorpsRowsTop, first, kCorpsListRows, mode);
    }
  }
  // Sorting waits until the list is left, so that while it is open the row picked still leads to
  // the same index in f and in the file.
  if (sortNeeded > 0 && !refused) {
    const CorpsCheck k = CommitCorpsSort(dir, c.Corps(), weapons);
    if (k != CorpsCheck::kOk) Say(CorpsCheckMessage(k));
  }
  CloseWindow();
  WaitButtonsReleased();
}

}  // namespace dz
