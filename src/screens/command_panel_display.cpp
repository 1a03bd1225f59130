/*
 * Draws the unit command panel from the live unit record and registers its click zones. The status
 * block is painted either whole or part by part, by comparing the record with p.cache. Texts are
 * asked for by their game-side ids, and Str swaps in the preparation side's ids where they differ.
 * Weapon names come from world slot 2, which must hold the unit's weapon record before the type
 * line or weapon list is drawn. Target markers and the movement range act on the map instead of
 * the panel and come in show and hide pairs, with TargetMarkers carrying the state between the two
 * marker calls.
 */
#include "screens/command_panel_display.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/zones.h"
#include "shell/pages.h"
#include "shell/res_strings.h"
#include "world/mapview.h"
#include "world/routes.h"
#include "world/unitops.h"
#include "world/weapons.h"
#include "world/tilesheet.h"
#include "world/world_state.h"

namespace dz {

// Fills every byte with 255, so a typical value such as a fuel percentage of 0 to 100 differs from
// the cache and its part is drawn at the next UpdateUnitStatusPanel.
void PanelStatusCache::Invalidate() { std::memset(this, 0xFF, sizeof *this); }

namespace {

// Cost limit handed to ComputeMoveRange in place of one taken from the unit's fuel.
constexpr int kMoveRangeLimit = 9999;

bool Game(const CommandPanel& p) { return p.side == PanelSide::kGame; }

// Preparation-side ids of the texts that differ from the game side's.
int Str(const CommandPanel& p, int gameId) {
  if (Game(p)) return gameId;
  // The two id sets share no fixed offset (2512 becomes 2670 but 2526 becomes 2660), so each pair
  // is listed. An id without a pair is used unchanged on both sides.
  switch (gameId) {
    case kPanelStrStarEmpty: return 2670;
    case kPanelStrStarFull: return 2671;
    case kPanelStrStarOver: return 2672;
    case kPanelStrHp: return 2673;
    case kPanelStrFuelTemplate: return 2674;
    case kPanelStrWeaponHeader: return 2675;
    case kPanelStrWeaponNone: return 2660;
    case kPanelStrWeaponWait: return 2661;
    case kPanelStrWeaponOk: return 2662;
    case kPanelStrTargetLabel: return 2676;
    case kPanelStrActionLabel: return 2677;
    case kPanelStrNone: return 2678;
    case kPanelStrCoordinates: return 2679;
    default: return gameId;
  }
}

const char* Text(const CommandPanel& p, int gameId) { return LoadResString(Str(p, gameId)).c_str(); }
const char* Text(PanelSide side, int gameId) {
  // A throwaway panel that only carries the side for Str. Its world stays null, so it must not
  // reach Weapon, Unit or the icon helpers.
  CommandPanel p;
  p.side = side;
  return Text(p, gameId);
}

// Slot 2 is read without a check that it belongs to p.unit, so it has to be loaded for that unit
// beforehand.
const WeaponRecord& Weapon(const CommandPanel& p) { return p.world->slots.slot[2]; }

const uint8_t* TypeIcon(const CommandPanel& p, int typeIndex) {
  // An index outside the table gives null, on which DrawUnitIcon draws nothing.
  if (typeIndex < 0 || typeIndex >= kUnitTypeCount) return nullptr;
  return p.world->unitTypes.rows[typeIndex].icon;
}

void DrawUnitIcon(const CommandPanel& p, int column, int y, const UnitRecord& u) {
  if (const uint8_t* icon = TypeIcon(p, u.typeIndex)) DrawFramedUnitIcon(column, y, icon, ArmyIconColour(u.army));
}

int FuelPercent(const UnitRecord& u) {
  const int max = u.maxFuel.get();
  // A unit with no fuel capacity counts as full, which also avoids dividing by zero. The division
  // truncates: 50 of 120 gives 41.
  return max == 0 ? 100 : u.fuel.get() * 100 / max;
}

uint8_t AmmoSum(const UnitRecord& u) {
  unsigned s = 0;
  for (uint8_t a : u.ammo) s += a;
  // Cut to a byte to fit the cache field, so a total of 260 is kept as 4.
  return static_cast<uint8_t>(s);
}

void DrawTypeLine(CommandPanel& p) {
  const UnitRecord& u = p.Unit();
  // Columns count 8 pixels while y is in pixels: column 63 starts at pixel 504. The strip is
  // cleared first so that nothing of the previous text remains.
  FillRectCells(kPanelColumn, kUnitTypeY, 17, 18, 15, kDrawSet);
  DrawUnitIcon(p, kPanelColumn, kUnitTypeY, u);
  DrawTextN(66, kUnitTypeY + 1, reinterpret_cast<const char*>(Weapon(p).shortName), 8, kTextShadowBit, 7);
  char members[4] = {' ', ' ', 'u', 0};
  const int m = u.members % 100;
  // The tens place stays blank below 10: 7 members read " 7u", 12 read "12u".
  if (m >= 10) members[0] = static_cast<char>('0' + m / 10);
  members[1] = static_cast<char>('0' + m % 10);
  DrawTextAt(75, kUnitTypeY + 1, members, kTextShadowBit, 7);
}

void DrawExperienceLine(CommandPanel& p) {
  const UnitRecord& u = p.Unit();
  FillRectCells(kPanelColumn, kExperienceY, 17, 18, 15, kDrawSet);
  DrawExperienceStars(p.side, kPanelColumn, kExperienceY, u.experience);
  DrawTextAt(74, kExperienceY, Text(p, kPanelStrHp), kTextShadowBit, 7);
  DrawNumber(76, kExperienceY, u.strength, 3, kTextShadowBit, 7);
}

void DrawFuelLine(CommandPanel& p) {
  const UnitRecord& u = p.Unit();
  FillRectCells(kPanelColumn, kFuelY, 17, 18, 15, kDrawSet);
  char line[81];
  FillNumberTemplate(line, Text(p, kPanelStrFuelTemplate), u.fuel.get(), FuelPercent(u), 0, 0);
  DrawTextAt(kPanelColumn, kFuelY, line, kTextShadowBit, 7);
}

void DrawWeaponList(CommandPanel& p) {
  const UnitRecord& u = p.Unit();
  const WeaponRecord& r = Weapon(p);
  // 54 pixel rows cover the 9-row header and five weapon lines of 9 rows each.
  FillRectCells(kPanelColumn, kWeaponListY, 17, 54, 15, kDrawSet);
  DrawWeaponLines(p.side, u, r, kWeaponListY);
}

// The reference part of an order row: "なし", or the coordinates and a
// picture of the target.
void DrawReference(CommandPanel& p, int column, int row, uint8_t ref, uint8_t x, uint8_t y) {
  if (ref == kRefNothing) {
    DrawTextAt(column + 5, row + 2, Text(p, kPanelStrNone), kTextBold, 15);
    return;
  }
  // Works on a copy, so the digits are not written into the loaded string.
  std::string t = Text(p, kPanelStrCoordinates);
  // Digits go to positions 1, 2 and 5, 6 of the template, so it needs at least 7 bytes; a shorter
  // one is shown as it is. For hex (12, 34), "12" lands at 1 and "34" at 5.
  if (t.size() >= 7) {
    char digits[2];
    FormatNumberPadded(digits, 2, x);
    t[1] = digits[0];
    t[2] = digits[1];
    FormatNumberPadded(digits, 2, y);
    t[5] = digits[0];
    t[6] = digits[1];
  }
  DrawTextAt(column + 5, row + 2, t.c_str(), kTextShadowBit, 15);
  // References from 1 to kUnitCount name a unit, stored one higher than its index: 5 draws unit 4.
  // Other values mean a plain hex, shown by its terrain.
  if (ref != 0 && ref <= kUnitCount) {
    DrawUnitIcon(p, column + 13, row + 2, p.world->unit(ref - 1));
  } else if (const HexTileSheet* tiles = p.services->TerrainTiles(); tiles && OnMapXY(x, y)) {
    DrawSmallTerrainTile(*tiles, column + 13, row + 2, p.world->map.terrain[CellIndex(x, y)] & kTerrainCodeMask);
  } else {
    // No tiles loaded: a plain box.
    FillRectPixels(8 * (column + 13), row + 2, 8 * (column + 13) + 15, row + 17, 7, kDrawSet);
    DrawBoxOutline(8 * (column + 13), row + 2, 8 * (column + 13) + 15, row + 17, 15, kDrawSet);
  }
}

}  // namespace

void DrawExperienceStars(PanelSide side, int column, int y, int experience) {
  // One star stands for 50 points and the remainder is not shown: 120 gives two full stars and
  // three empty ones. Five stars is the most, however high the value.
  int left = experience;
  for (int i = 0; i < 5; ++i) {
    const int at = column + 2 * i;
    if (left >= 50) {
      DrawTextAt(at, y, Text(side, kPanelStrStarFull), kTextPlain, 3);
      // Drawn over the first glyph at the same place, so the order of these two calls matters.
      DrawTextAt(at, y, Text(side, kPanelStrStarOver), kTextPlain, 11);
      left -= 50;
    } else {
      DrawTextAt(at, y, Text(side, kPanelStrStarEmpty), kTextPlain, 0);
    }
  }
}

void DrawWeaponLines(PanelSide side, const UnitRecord& u, const WeaponRecord& r, int headerY) {
  DrawSmallText(504, headerY, Text(side, kPanelStrWeaponHeader), 0);
  for (int k = 0; k < 5; ++k) {
    const int y = headerY + 9 + 9 * k;
    // The ninth byte stays zero and ends the name even when all 8 copied bytes are used.
    char name[9] = {};
    std::memcpy(name, r.slotName[k], 8);
    DrawSmallText(504, y, name, 0);
    DrawSmallNumber(568, y, u.ammo[k], 3, 0);
    // Empty ammunition is tested first, so a slot with no rounds shows as none even while its
    // reload count is running.
    const int state = u.ammo[k] == 0 ? kPanelStrWeaponNone : u.reload[k] != 0 ? kPanelStrWeaponWait : kPanelStrWeaponOk;
    DrawSmallText(600, y, Text(side, state), 0);
  }
}

void DrawCommandPanelFrames(CommandPanel& p) {
  const int base = p.ZoneBase();
  // Zones from this base are cleared before new ones are set, so none from an earlier use stay
  // clickable.
  ClearClickZones(base);
  // Each zone spans the full 32 by 22 pixels of its icon: position 5 covers 536-567 by 184-205.
  for (int i = 0; i < kPanelIcons; ++i) SetClickZone(base + i, IconX(i), IconY(i), IconX(i) + 31, IconY(i) + 21);
  SetClickZone(base + kPanelZoneTargetRow, 504, 207, 631, 226);
  SetClickZone(base + kPanelZoneActionRow, 504, 228, 631, 247);
  if (Game(p)) {
    // The no-highlight flag is added to the left coordinate, so it travels inside the first
    // position argument.
    SetClickZone(base + kPanelZoneTopStrip, 568 + kZoneNoHighlight, 1, 634, 18);
    SetClickZone(base + kPanelZoneMap, 0 + kZoneNoHighlight, 20, 496, 399);
    SetClickZone(base + kPanelZoneOverview, 503 + kZoneNoHighlight, 25, 629, 151);
  }
  const UnitRecord& u = p.Unit();
  // The name may fill all 16 bytes without a terminator, hence the bound and the explicit length.
  int n = 0;
  while (n < 16 && u.name[n] != 0) ++n;
  DrawTextCentredInWidth(kPanelColumn, kUnitNameY, reinterpret_cast<const char*>(u.name), n, 16,
                         (Game(p) ? kTextShadowBit : kTextBoldShadow) | kTextAsTyped, 7);
  RequestRedraw();
}

void DrawCommandIcons(CommandPanel& p, int page) {
  AlertPause(0);
  FillCommandIcons(p, page, p.icons);
  for (int i = 0; i < kPanelIcons; ++i) {
    const int x = IconX(i), y = IconY(i);
    if (p.icons[i] == kIconEmpty) {
      FillRectCells(x / 8, y, 4, 22, 15, kDrawSet);
      DrawBoxOutline(x + 1, y + 1, x + 30, y + 20, 0, kDrawSet);
    } else {
      DrawCommandIcon(x / 8, y, p.icons[i], 1);
    }
  }
  for (int i = 0; i < kPanelIcons; ++i) {
    bool enabled = p.icons[i] != kIconEmpty;
    // The first four main-page positions stand for pages 1 to 4. Their palette buttons are enabled
    // only if the page behind them has at least one icon, which is why that page is filled into a
    // scratch array and p.icons is left alone.
    if (page == kPanelMain && i < 4) {
      uint8_t sub[kPanelIcons];
      FillCommandIcons(p, i + 1, sub);
      enabled = false;
      for (uint8_t s : sub) enabled = enabled || s != kIconEmpty;
    }
    p.services->SetPaletteButton(i, p.icons[i] == kIconEmpty ? int{kIconBlank} : int{p.icons[i]}, enabled);
  }
  RequestRedraw();
}

int HighlightCommandIcon(CommandPanel& p, int previous) {
  const HostPoint pt = Input().polledPointer;
  const int now = Game(p) ? MapHitTestZones(pt.x, pt.y) : HitTestZones(pt.x, pt.y);
  if (now != previous) {
    // Highlighting is a toggle, so the caller must pass back the value last returned, starting
    // with -1. A wrong previous value would light a zone that should go dark.
    if (previous >= 0) MapToggleZoneHighlight(previous);
    if (now >= 0) MapToggleZoneHighlight(now);
    RequestRedraw();
  }
  return now;
}

void DrawUnitOrderRow(CommandPanel& p, int column, int row, int which) {
  const UnitRecord& u = p.Unit();
  FillRectCells(column, row, 16, 20, 0, kDrawSet);
  RequestRedraw();
  if (which == 0) {
    DrawTextAt(column, row + 2, Text(p, kPanelStrTargetLabel), kTextBold, 15);
    DrawReference(p, column, row, u.target, u.targetX, u.targetY);
    return;
  }
  // The row shows the first case that applies: a running action, then the carrier of a unit off
  // the map, then no destination, then the order name with its destination.
  if (u.action != kActionNone) {
    DrawTextAt(column + 5, row + 2, ActionStateName(u.action), kTextBold, 15);
    return;
  }
  // Carrier numbers start at 1 and 0 means none, so the range is checked before indexing with
  // carrier - 1.
  if (Game(p) && !u.OnMap() && u.carrier != 0 && u.carrier <= kUnitCount) {
    DrawUnitIcon(p, column + 3, row + 1, p.world->unit(u.carrier - 1));
    DrawTextAt(column + 6, row + 2, Text(p, kPanelStrCarriedOn), kTextBold, 15);
    return;
  }
  if (u.destUnit == kRefNothing) {
    DrawTextAt(column, row + 2, Text(p, kPanelStrActionLabel), kTextBold, 15);
    DrawTextAt(column + 5, row + 2, Text(p, kPanelStrNone), kTextBold, 15);
    return;
  }
  // Destination kinds past the name table show the plain action label.
  const char* name = u.destKind < kOrderNameCount ? OrderName(u.destKind) : Text(p, kPanelStrActionLabel);
  DrawTextAt(column, row + 2, name, kTextBold, 15);
  DrawReference(p, column, row, u.destUnit, u.destX, u.destY);
}

void UpdateUnitStatusPanel(CommandPanel& p) {
  const UnitRecord& u = p.Unit();
  PanelStatusCache& c = p.cache;
  // The action is compared here but stored only in the next block. A changed action therefore
  // redraws both rows; storing it here would hide the change from the second test.
  if (u.targetX != c.targetX || u.targetY != c.targetY || u.action != c.action) {
    c.targetX = u.targetX;
    c.targetY = u.targetY;
    DrawUnitOrderRow(p, kPanelColumn, kTargetRowY, 0);
    ++p.statusPartsDrawn;
  }
  if (u.destX != c.destX || u.destY != c.destY || u.action != c.action) {
    c.destX = u.destX;
    c.destY = u.destY;
    c.action = u.action;
    DrawUnitOrderRow(p, kPanelColumn, kActionRowY, 1);
    ++p.statusPartsDrawn;
  }
  if (u.typeIndex != c.typeIndex || u.members != c.members) {
    c.typeIndex = u.typeIndex;
    c.members = u.members;
    DrawTypeLine(p);
    ++p.statusPartsDrawn;
  }
  if (u.experience != c.experience || u.strength != c.strength) {
    c.experience = u.experience;
    c.strength = u.strength;
    DrawExperienceLine(p);
    ++p.statusPartsDrawn;
  }
  const uint8_t fuel = static_cast<uint8_t>(FuelPercent(u));
  if (fuel != c.fuelPercent) {
    c.fuelPercent = fuel;
    DrawFuelLine(p);
    ++p.statusPartsDrawn;
  }
  const uint8_t ammo = AmmoSum(u);
  if (ammo != c.ammoSum) {
    c.ammoSum = ammo;
    DrawWeaponList(p);
    ++p.statusPartsDrawn;
  }
  RequestRedraw();
}

// Neither reads nor updates p.cache, and leaves statusPartsDrawn as it is.
void DrawWholeStatusBlock(CommandPanel& p) {
  DrawUnitOrderRow(p, kPanelColumn, kTargetRowY, 0);
  DrawUnitOrderRow(p, kPanelColumn, kActionRowY, 1);
  DrawTypeLine(p);
  DrawExperienceLine(p);
  DrawFuelLine(p);
  DrawWeaponList(p);
  RequestRedraw();
}

void ShowTargetLine(CommandPanel& p, TargetMarkers& m, int x, int y, int tx, int ty) {
  MapView& v = TheMapView();
  // The view position is saved before the calls below may move it, so that HideTargetLine can put
  // it back.
  m.savedX = v.shownX;
  m.savedY = v.shownY;
  // The larger of the column and row distances picks the zoom step: from (10, 10) to (30, 18) it
  // is 20, so need is 1. When the current zoom is already above need, the view is left where it
  // is.
  const int d = std::max(std::abs(x - tx), std::abs(y - ty));
  const int need = d <= 14 ? 0 : d <= 29 ? 1 : 2;
  if (v.zoom <= need) {
    if (Game(p))
      EnsureHexRangeVisibleInGame(x, y, tx, ty);
    else
      EnsureHexRangeVisible(x, y, tx, ty);
  }
  auto draw = Game(p) ? DrawHexMarkerInGame : DrawHexMarker;
  // A draw result of 0 is remembered as shown, and only such markers are taken off later.
  m.unitShown = draw(x, y, 15) == 0;
  m.targetShown = draw(tx, ty, 6) == 0;
  RequestRedraw();
}

// Takes the same hexes as the ShowTargetLine call, because the markers structure does not keep
// them.
void HideTargetLine(CommandPanel& p, TargetMarkers& m, int x, int y, int tx, int ty) {
  auto draw = Game(p) ? DrawHexMarkerInGame : DrawHexMarker;
  if (m.targetShown) draw(tx, ty, 0);
  if (m.unitShown) draw(x, y, 0);
  m.unitShown = m.targetShown = false;
  int px = 0, py = 0;
  if (CellToScreen(x, y, px, py) != 0) {
    MapView& v = TheMapView();
    // The wanted position must be set first, since the scroll calls take no position of their own.
    v.wantedX = m.savedX;
    v.wantedY = m.savedY;
    if (Game(p))
      ScrollMapViewInGame();
    else
      ScrollMapView();
  }
  RequestRedraw();
}

void ShowUnitMoveRange(CommandPanel& p) {
  WorldState& w = *p.world;
  int x = 0, y = 0;
  // A unit without a map position gets no range, and the map flags stay untouched.
  if (!UnitMapPosition(w, p.unit, x, y)) return;
  // Where the unit's terrain lets it go at all, not how far its fuel
  // reaches. The game side counts a hex that either form can enter; the
  // preparation side keeps the current form's table with its pack's addend.
  int road = p.formRoadCost;
  if (Game(p)) {
    uint8_t costs[32];
    // The forms are merged in a local copy so that p.formCost stays intact. The current form's
    // cost wins where it is not 0: 20 and 30 give 20, while 0 and 30 give 30. The road cost
    // follows the same rule.
    std::memcpy(costs, p.formCost, sizeof costs);
    if (p.hasAltForm) {
      for (int i = 0; i < 32; ++i)
        if (costs[i] == 0) costs[i] = p.altCost[i];
      if (road == 0) road = p.altRoadCost;
    }
    SetMoveCostTable(w.routes, costs, 0);
  }
  w.services->StopPaletteAnimation();
  ComputeMoveRange(w, x, y, kMoveRangeLimit, road, 0);
  w.services->StartPaletteAnimation();
  w.routes.CostGridState = 0;  // no unit's fuel fill
  // The highlight is added to the existing flags of each reached cell, and the redraw bit makes
  // the refresh below repaint it.
  for (int i = 0; i < kMapCells; ++i)
    if (w.routes.CostGrid[i] != kCostUnreached)
      w.map.flags[i] = static_cast<uint8_t>(w.map.flags[i] | kFlagHighlight | kFlagRedraw);
  if (Game(p))
    RefreshMapViewInGame();
  else
    RefreshMapView();
}

void HideUnitMoveRange(CommandPanel& p) {
  // Does not consult the cost grid, so it still works if another route calculation has overwritten
  // it.
  WorldState& w = *p.world;
  // Every cell is redrawn: a highlighted hex's tile overlaps its
  // neighbours, so redrawing only the highlighted ones would leave seams.
  for (uint8_t& f : w.map.flags) f = static_cast<uint8_t>((f & ~kFlagHighlight) | kFlagRedraw);
  if (Game(p))
    RefreshMapViewInGame();
  else
    RefreshMapView();
}

}  // namespace dz
