/*
 * Draws a weapon's data card from separate panels and runs the screens that show it, either for a
 * catalogue entry or for a unit on the map or in setup. A screen copies page 0 to page 1, loads
 * the record into a shared slot, draws the panels on page 1 and waits, after which LeaveCard puts
 * back the colours and page 0. The panels take their position from the caller and most take the
 * record as well, so the two kinds of card arrange the same panels differently. The side selects
 * the strings, the loader, the wait and the palette to restore. The shared slots are overwritten
 * by later loads, which is why records are copied before further ones are loaded.
 */
#include "screens/weapon_card.h"

#include <cstring>
#include <string>

#include "screen/input_wait.h"
#include "screen/picture.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "shell/pages.h"
#include "shell/res_strings.h"
#include "world/overview.h"
#include "world/renderer.h"
#include "world/tables.h"
#include "world/tilesheet.h"
#include "world/world_state.h"

namespace dz {

namespace {

// The values are matched to the struct's fields by position alone, so both tables must follow any
// change in the order of its fields. The inner braces hold the eight supply names, which are
// looked up by bit number.
constexpr WeaponCardStrings kGameCardStrings{
    {1810, 1811, 1812, 1813, 1814, 1815, 1816, 1817}, 1967, 1968, 1960, 1820, 1830, 1831, 1835, 1840, 1841, 1842, 1843, 1844, 1845, 1846, 1847,
    1848, 1849, 1850, 1851, 1852, 1853, 1854, 1855, 1856, 1857, 1858, 1859, 1860, 1861, 11};
constexpr WeaponCardStrings kSetupCardStrings{
    {2020, 2021, 2022, 2023, 2024, 2025, 2026, 2027}, 1978, 1979, 1970, 2030, 2040, 2041, 2045, 2051, 2052, 2053, 2054, 2055, 2056, 2057, 2058,
    2059, 2060, 2061, 2062, 2063, 2064, 2065, 2066, 2067, 2068, 2069, 2070, 2071, 2072, 13};

constexpr int kText = kTextShadowBit;  // attribute 8
constexpr int kBold = kTextBoldShadow;  // attribute 9

// Column steps of the supply-source names; widths of the cargo class names.
constexpr int kSupplySteps[8] = {5, 7, 5, 3, 7, 7, 7, 7};
// Both tables are indexed by the bit number of the class or source, so their order must follow the
// bits in the weapon record.
constexpr int kClassWidths[7] = {7, 5, 5, 5, 5, 7, 5};
// The terrain codes of the movement costs, 12 on the upper line.
constexpr int kCodes[23] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 25, 26, 27, 28, 29, 30};
// The six side-view picture colours (red, green, blue).
constexpr Rgb4 kColours[6] = {{11, 8, 0}, {10, 12, 12}, {8, 6, 0}, {8, 10, 10}, {5, 7, 7}, {2, 4, 4}};

// Returned by value because the header lines are templates: the caller overwrites places in its
// own copy.
std::string Str(int id) { return LoadResString(id); }
void Text(int column, int y, int id, TextAttr attr, int colour) { DrawTextAt(column, y, Str(id).c_str(), attr, colour); }

// value right-aligned in width places over bytes [at, at + width) of s.
void PutField(std::string& s, size_t at, int width, int value) {
  // Formatting goes into a buffer first, and only width characters are copied, stopping at the end
  // of s. A template that is too short therefore loses digits and is never written past its end.
  char buf[16];
  FormatNumberPadded(buf, width, value);
  for (int i = 0; i < width && at + i < s.size(); ++i) s[at + i] = buf[i];
}

void DrawTypeIcon(const WorldState& w, int column, int y, int type, int colour) {
  if (type < kUnitTypeCount) DrawFramedUnitIcon(column, y, w.unitTypes.rows[type].icon, colour);
}

// An unknown type has no flags, so the card shows none of the ability words for it.
uint8_t TypeFlags(const WorldState& w, int type) {
  return type < kUnitTypeCount ? w.unitTypes.rows[type].abilityFlags : 0;
}

// Where the card waits: the side's wait for a key or a click; 0 for
// Return, a click or the time-out, -1 for Esc or the right button.
int CardWait(PanelSide side) {
  return side == PanelSide::kGame ? WaitClickOrTimeout(0) : WaitClickOrTimeoutPlain(0);
}

}  // namespace

// The capacity panel is optional because the second card, that of the alternate form, is drawn
// without it.
void DrawCatalogueCard(WorldState& w, PanelSide side, const WeaponRecord& r, bool capacity) {
  DrawWeaponCardHeader(w, side, r, 40, 10);
  DrawWeaponsTable(side, r, 1, 270);
  DrawWeaponPacks(side, r, 49, 290);
  DrawMovementCosts(side, r, 1, 10);
  DrawWeaponSilhouette(r, 1, 124);
  if (capacity) DrawCarryCapacity(side, r, 49, 176);
  RequestRedraw();
}

namespace {

// Page 0 shown and drawn again after a card, the side's colours back.
void LeaveCard(PanelSide side) {
  // The colours go back before page 0 is shown, since the silhouette has changed palette entries
  // that page 0 is drawn with too.
  RestoreCardColours(side);
  AlertPause(1);
  SetDrawAndShowPage(0);
  RequestRedraw();
}

// References are index + 1. The range is tested before the unit is read, and a unit without
// members counts as no cargo.
bool CarriedUnitAt(const WorldState& w, uint8_t ref) {
  return ref != kRefNone && ref <= kUnitCount && w.unit(ref - 1).members != 0;
}

}  // namespace

const WeaponCardStrings& CardStrings(PanelSide side) {
  return side == PanelSide::kGame ? kGameCardStrings : kSetupCardStrings;
}

bool SilhouetteOf(uint16_t pictureNumber, CardPicture& out) {
  if (pictureNumber == 0) return false;
  // The sum wraps at 16 bits and is then read as signed, so large numbers act as negative ones:
  // 65088 + 449 = 65537 wraps to 1, the first picture of the first set. Number 1 gives 450, which
  // is picture 150 of the second set. The last number accepted on the positive side is 451, giving
  // 900.
  const int m = static_cast<int16_t>(static_cast<uint16_t>(pictureNumber + 449));
  if (m < 1 || m > 900) return false;
  if (m <= 300)
    out = {"shilet", m};
  else if (m <= 600)
    out = {"shiletf", m - 300};
  else
    out = {"shiletb", m - 600};
  return true;
}

// Returns 0 when the record was loaded. The record lands in a shared slot of the world, where it
// replaces the one before.
int LoadCardWeapon(WorldState& w, PanelSide side, int id, int slot) {
  return side == PanelSide::kGame ? LoadWeaponRecord(w, id, slot) : LoadWeaponRecordMenu(w, id, slot);
}

void DrawWeaponCardHeader(WorldState& w, PanelSide side, const WeaponRecord& r, int a, int b) {
  const WeaponCardStrings& s = CardStrings(side);
  DrawFrameBox(a, b, 36, 140, 1);
  const int x = a + 1;
  DrawTypeIcon(w, x, b + 8, r.typeIndex, 15);
  DrawTextN(x + 3, b + 8, reinterpret_cast<const char*>(r.name), 24, kBold, 15);

  std::string line = Str(s.defence);
  // Four values in fields of three places, side by side: with a start of 11 they begin at 11, 14,
  // 17 and 20.
  for (int i = 0; i < 4; ++i) PutField(line, static_cast<size_t>(s.defenceColumn + 3 * i), 3, r.defence[i]);
  DrawTextAt(x, b + 26, line.c_str(), kText, 15);

  line = Str(s.members);
  PutField(line, 6, 3, r.members);
  PutField(line, 16, 3, r.memberStrength);
  // The strength of a full unit: 10 members of strength 8 give 80.
  PutField(line, 24, 3, r.members * r.memberStrength);
  DrawTextAt(x, b + 44, line.c_str(), kText, 15);

  line = Str(s.sight);
  PutField(line, 7, 2, r.sightDay);
  PutField(line, 12, 2, r.sightNight);
  DrawTextAt(x, b + 62, line.c_str(), kText, 15);
  const uint8_t flags = TypeFlags(w, r.typeIndex);
  // The submarine detection word takes the place of the reconnaissance word when that is missing,
  // and moves nine columns to the right when it is there.
  int column = x + 15;
  if (flags & kTypeGroundRecon) {
    Text(column, b + 62, s.recon, kText, 6);
    column = x + 24;
  }
  if (flags & kTypeSubDetection) Text(column, b + 62, s.subDetect, kText, 6);

  Text(x, b + 80, s.supply, kText, 15);
  // The names are packed to the left without gaps for missing sources. With bits 0 and 2 set, the
  // first stands at x + 5 and the second at x + 10, because the step of bit 0 is 5.
  column = x + 5;
  for (int k = 0; k < 8; ++k)
    if (r.supplySources & (1u << k)) {
      Text(column, b + 80, s.supply0[k], kText, 15);
      column += kSupplySteps[k];
    }
  // Both class lists share one line. The column is not reset between them, so the carry list
  // begins where the board list ended, or at the left edge when there is none.
  column = x;
  if (r.boardClasses != 0) {
    Text(column, b + 98, s.board, kText, 15);
    column += 5;
    for (int k = 0; k < 7; ++k)
      if (r.boardClasses & (1u << k)) {
        Text(column, b + 98, s.cargo0 + k, kText, 6);
        // The weapon's size follows each class name, starting in the last column of the name's
        // width; the two extra columns in the step below make room for it. For a width of 7 the
        // number takes columns 6 to 8 and the next name begins at 9.
        DrawNumber(column + kClassWidths[k] - 1, b + 98, r.size, 3, kText, 6);
        column += kClassWidths[k] + 2;
      }
  }
  if (r.carryClasses != 0) {
    Text(column, b + 98, s.carry, kText, 15);
    column += 5;
    for (int k = 0; k < 7; ++k)
      if (r.carryClasses & (1u << k)) {
        Text(column, b + 98, s.cargo0 + k, kText, 6);
        column += kClassWidths[k];
      }
  }

  Text(x, b + 116, s.features, kText, 15);
  const struct {
    uint8_t flag;
    int text;
  } features[] = {{kTypeStealth, s.stealth}, {kTypeSubmarine, s.submarine}, {kTypeCamouflage, s.camouflage},
                  {kTypeCaptures, s.captures}};
  column = x + 5;
  for (const auto& f : features)
    if (flags & f.flag) {
      Text(column, b + 116, f.text, kText, 6);
      column += 7;
    }

  const int alternate = r.transformId.get();
  // The alternate goes into the second slot so that the first, which r may refer to, is left
  // alone. If it cannot be loaded, the line is simply missing.
  if (alternate != 0 && LoadCardWeapon(w, side, alternate, kCardSecondSlot) == 0) {
    const WeaponRecord& t = w.slots.slot[kCardSecondSlot];
    Text(x, b + 134, s.change, kText, 15);
    DrawTypeIcon(w, x + 5, b + 134, t.typeIndex, 15);
    DrawTextN(x + 8, b + 134, reinterpret_cast<const char*>(t.name), 24, kText, 15);
  }
}

void DrawWeaponsTable(PanelSide side, const WeaponRecord& r, int a, int b) {
  DrawFrameBox(a, b, 45, 102, 1);
  Text(a + 1, b + 8, CardStrings(side).tableHeader, kBold, 15);
  for (int k = 0; k < 5; ++k) {
    const int y = b + 28 + 18 * k;
    // A slot is drawn in colour 1 when its power and its eight attack values are 0. Shots, reload
    // time and range do not count for this, but are still drawn.
    bool used = r.power[k] != 0;
    for (int t = 0; t < 8; ++t) used = used || r.attack[k][t] != 0;
    const int colour = used ? 15 : 1;
    DrawTextN(a + 1, y, reinterpret_cast<const char*>(r.slotName[k]), 8, kText, colour);
    for (int t = 0; t < 8; ++t) DrawNumber(a + 9 + 3 * t, y, r.attack[k][t], 3, kText, colour);
    DrawNumber(a + 33, y, r.power[k], 3, kText, colour);
    DrawNumber(a + 36, y, r.shots[k], 3, kText, colour);
    DrawNumber(a + 39, y, r.reloadTime[k], 3, kText, colour);
    DrawNumber(a + 42, y, r.range[k], 3, kText, colour);
  }
}

void DrawWeaponPacks(PanelSide side, const WeaponRecord& r, int a, int b) {
  DrawFrameBox(a, b, 28, 80, 4);
  Text(a + 1, b + 8, CardStrings(side).packsHeader, kText, 15);
  for (int p = 0; p < kWeaponPackCount; ++p) {
    const WeaponPack& k = r.packs[p];
    const int y = b + 26 + 17 * p;
    for (int i = 0; i < 5; ++i) DrawNumber(a + 1 + 3 * i, y, k.ammo[i], 3, kText, 15);
    DrawNumber(a + 16, y, k.ecm, 3, kText, 15);
    DrawNumber(a + 20, y, k.tankValue, 3, kText, 15);
    DrawNumber(a + 24, y, k.fuel.get(), 5, kText, 15);
  }
}

void DrawMovementCosts(PanelSide side, const WeaponRecord& r, int a, int b) {
  const WeaponCardStrings& s = CardStrings(side);
  DrawFrameBox(a, b, 36, 92, 4);
  Text(a + 7, b + 8, s.movement, kBold, 15);
  Text(a + 27, b + 8, s.road, kText, 15);
  DrawNumber(a + 32, b + 8, r.roadCost, 2, kText, 15);
  // Without a tile sheet the pictures are left out and the costs are still drawn.
  const HexTileSheet* sheet = MapRenderer().sheet;
  for (int n = 0; n < 23; ++n) {
    // The first twelve codes fill the upper line and the other eleven restart at the left of the
    // lower one: n = 12 gives column 0 with code 13.
    const int i = n < 12 ? n : n - 12;
    const int tileRow = n < 12 ? b + 28 : b + 68;
    const int code = kCodes[n];
    if (sheet) DrawSmallTerrainTile(*sheet, a + 1 + 3 * i, tileRow, code);
    // The cost is looked up by terrain code and not by the position n, since the codes jump from
    // 16 to 24.
    DrawNumber(a + 3 * i, tileRow + 18, r.stepCost[code], 3, kText, 15);
  }
}

void DrawCarriedUnitsPanel(WorldState& w, PanelSide side, int unit, int a, int b) {
  if (unit < 0 || unit >= kUnitCount) return;
  const WeaponCardStrings& s = CardStrings(side);
  // A copy, so that the loads in the loop below, which change the world's slots, work beside a
  // fixed record.
  const UnitRecord u = w.unit(unit);
  bool carries = false;
  for (uint8_t ref : u.cargo) carries = carries || CarriedUnitAt(w, ref);
  // An empty transport still gets the panel, because its free capacity is worth showing; a unit
  // with neither cargo nor room gets none.
  if (!carries && u.freeCapacity == 0) return;
  DrawFrameBox(a, b, 26, 124, 1);
  Text(a + 2, b + 8, s.carriedTitle, kBold, 15);
  DrawNumber(a + 22, b + 8, u.freeCapacity, 3, kBold, 15);
  Text(a + 2, b + 28, s.carriedHeader, kText, 15);
  for (int k = 0; k < 5; ++k) {
    const int y = b + 46 + 18 * k;
    const char number[3] = {static_cast<char>('1' + k), ')', 0};
    DrawTextAt(a + 2, y, number, kText, 15);
    const uint8_t ref = u.cargo[k];
    // An empty slot keeps its numbered line, so the positions on the card match the cargo slots.
    if (!CarriedUnitAt(w, ref)) {
      Text(a + 5, y, s.carriedEmpty, kText, 1);
      continue;
    }
    const UnitRecord& c = w.unit(ref - 1);
    DrawNumber(a + 5, y, ref, 3, kText, 15);
    DrawTypeIcon(w, a + 9, y, c.typeIndex, ArmyIconColour(c.army));
    // The second slot again, which leaves the carrier's own weapon in the first. A failed load
    // costs only the name; the rest of the line is drawn.
    if (LoadCardWeapon(w, side, c.weaponId.get(), kCardSecondSlot) == 0)
      DrawTextN(a + 12, y, reinterpret_cast<const char*>(w.slots.slot[kCardSecondSlot].shortName), 8, kBold, 15);
    DrawNumber(a + 21, y, c.members, 2, kText, 15);
    // A carried unit is marked ready only when its actionWait has run down to 0.
    Text(a + 24, y, c.actionWait == 0 ? s.ok : s.no, kText, 15);
  }
}

void DrawCarryCapacity(PanelSide side, const WeaponRecord& r, int a, int b) {
  if (r.carryClasses == 0 && r.cargoCapacity == 0) return;
  const WeaponCardStrings& s = CardStrings(side);
  DrawFrameBox(a, b, 24, 84, 5);
  Text(a + 3, b + 7, s.capacity, 10, 15);
  DrawWideNumber(a + 17, b + 7, r.cargoCapacity, 2, 10, 15);
  for (int i = 0; i < 4; ++i) Text(a + 1, b + 28 + 17 * i, s.classLines0 + i, kBold, 15);
  // The class lines are drawn in full first and then the columns of classes that cannot be carried
  // are patterned over, so this must come last. With carryClasses 5, columns 0 and 2 stay clear
  // and the other six are covered.
  for (int k = 0; k < 8; ++k)
    if (!(r.carryClasses & (1u << k))) PatternRectAnd(a + 1 + 3 * k, b + 28, 2, 72, 0xFFFF, 0, 0xFFFF, 0);
}

void SetSilhouettePalette() {
  // Changes entries 9 to 14 for the whole screen, not just for the picture, so a card has to end
  // with RestoreCardColours.
  for (int i = 0; i < 6; ++i) SetPaletteEntry(9 + i, kColours[i].g, kColours[i].r, kColours[i].b);
  RequestRedraw();
}

void DrawWeaponSilhouette(const WeaponRecord& r, int a, int b) {
  CardPicture pic{};
  if (!SilhouetteOf(r.silhouetteLarge.get(), pic)) return;
  int16_t width = 0, height = 0;
  // The first call, with 1 as its last argument, only fetches the picture's size into width and
  // height. If it fails, neither the palette nor the page has been changed.
  if (PutPicture(width, height, pic.number, pic.set, kPictureMasked, 1) != 0) return;
  SetSilhouettePalette();
  DrawFrameBoxNoRefresh(a, b, width, height, 1);
  // The second call takes the position in the same two parameters that gave back the size, so it
  // needs variables of its own. The picture lies just inside the frame.
  int16_t column = static_cast<int16_t>(a + 1), row = static_cast<int16_t>(b + 8);
  PutPicture(column, row, pic.number, pic.set, kPictureMasked, 0);
}

void RestoreCardColours(PanelSide side) {
  if (side == PanelSide::kGame)
    SetDayNightPalette();
  else
    LoadGamePalette();
}

void ShowCatalogueWeaponCard(WorldState& w, PanelSide side, int id) {
  CopyPageToOther(0);
  SetDrawAndShowPage(1);
  if (LoadCardWeapon(w, side, id, kCardSlot) == 0) {
    // Copied because the alternate is loaded into the same slot further down, and the drawing
    // itself loads records as well.
    const WeaponRecord first = w.slots.slot[kCardSlot];
    DrawCatalogueCard(w, side, first, true);
    const int alternate = first.transformId.get();
    // Esc or the right button ends the display after the first card. The wait stands first in the
    // condition, so it happens even when there is no alternate form to follow.
    if (CardWait(side) != -1 && alternate != 0 && LoadCardWeapon(w, side, alternate, kCardSlot) == 0) {
      const WeaponRecord second = w.slots.slot[kCardSlot];
      DrawCatalogueCard(w, side, second, false);
      CardWait(side);
    }
  }
  // Also needed when nothing could be loaded, since page 1 is already the one shown.
  LeaveCard(side);
  if (side == PanelSide::kGame)
    FlushInput();
  else
    WaitButtonsReleased();
}

void DrawUnitCard(WorldState& w, PanelSide side, int unit, const WeaponRecord& weapon) {
  // The caller passes a reference into the shared card slot, so the copy keeps the record steady
  // while the panels load others.
  const WeaponRecord r = weapon;
  DrawWeaponCardHeader(w, side, r, 40, 10);
  DrawWeaponsTable(side, r, 1, 270);
  DrawWeaponPacks(side, r, 49, 290);
  DrawMovementCosts(side, r, 1, 10);
  DrawCarriedUnitsPanel(w, side, unit, 1, 124);
  DrawCarryCapacity(side, r, 52, 180);
  // Placed to the right of the carried units panel, which is 26 columns wide from column 1; in the
  // catalogue card, which has no such panel, the picture takes that place itself.
  DrawWeaponSilhouette(r, 30, 176);
  RequestRedraw();
}

void ShowWeaponCardOfUnitFor(WorldState& w, PanelSide side, int unit) {
  // The check comes before the page switch, so a bad index returns with the screen unchanged and
  // nothing to undo.
  if (unit < 0 || unit >= kUnitCount) return;
  CopyPageToOther(0);
  SetDrawAndShowPage(1);
  if (LoadCardWeapon(w, side, w.unit(unit).weaponId.get(), kCardSlot) == 0) {
    // Drawing and waiting depend on the load, but LeaveCard below does not, so a failed load just
    // returns to page 0.
    DrawUnitCard(w, side, unit, w.slots.slot[kCardSlot]);
    CardWait(side);
  }
  LeaveCard(side);
}

void ShowWeaponCardOfUnitInGame(WorldState& w, int unit) { ShowWeaponCardOfUnitFor(w, PanelSide::kGame, unit); }
void ShowWeaponCardOfUnit(WorldState& w, int unit) { ShowWeaponCardOfUnitFor(w, PanelSide::kSetup, unit); }

}  // namespace dz
