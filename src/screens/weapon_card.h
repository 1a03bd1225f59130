// The weapon card: a full-page sheet of one weapon's data drawn on page 1
// over a copy of the shown page (header, weapons table, packs, movement
// costs, side-view picture, carry capacity), and the card of a unit from
// the command panel with its cargo in place of the picture. Both screens
// have it; PanelSide picks the strings, the weapon loader, the wait and
// how the colours come back.
#pragma once

#include <cstdint>

#include "screens/command_panel.h"
#include "world/weapons.h"

namespace dz {

struct WorldState;

// The texts of one side, by string id.
struct WeaponCardStrings {
  int supply0[8];  // the supply sources, bit 0 first
  int title, header, altitude0, cargo0, ok, no, classLines0, defence, members, sight, recon,
      subDetect, supply, board, carry, features, stealth, submarine, camouflage, captures, change, packsHeader,
      movement, road, carriedTitle, carriedHeader, carriedEmpty, capacity, tableHeader;
  int defenceColumn;  // byte of the first defence value in the defence line
};
const WeaponCardStrings& CardStrings(PanelSide side);

// The work slots the card reads: the weapon, and the alternate weapon or a
// carried unit's weapon.
constexpr int kCardSlot = 2, kCardSecondSlot = 3;

// The picture of a side-view picture number (bytes 34-35): set and number,
// or false when there is none.
struct CardPicture {
  const char* set;
  int number;
};
bool SilhouetteOf(uint16_t pictureNumber, CardPicture& out);

// The side's loader (LoadWeaponRecord or LoadWeaponRecordMenu).
int LoadCardWeapon(WorldState& w, PanelSide side, int id, int slot);

// The card's parts, each at a text column and pixel row, for the record.
void DrawWeaponCardHeader(WorldState& w, PanelSide side, const WeaponRecord& r, int column, int row);
void DrawWeaponsTable(PanelSide side, const WeaponRecord& r, int column, int row);
void DrawWeaponPacks(PanelSide side, const WeaponRecord& r, int column, int row);
void DrawMovementCosts(PanelSide side, const WeaponRecord& r, int column, int row);
void DrawCarriedUnitsPanel(WorldState& w, PanelSide side, int unit, int column, int row);
void DrawCarryCapacity(PanelSide side, const WeaponRecord& r, int column, int row);
void DrawWeaponSilhouette(const WeaponRecord& r, int column, int row);
// Game colours 9 to 14 for the side-view pictures.
void SetSilhouettePalette();
// The colours of the side again after a card.
void RestoreCardColours(PanelSide side);

// The whole card of a catalogue weapon (the capacity box when capacity)
// and of a unit with its weapon, on the drawing page.
void DrawCatalogueCard(WorldState& w, PanelSide side, const WeaponRecord& r, bool capacity);
void DrawUnitCard(WorldState& w, PanelSide side, int unit, const WeaponRecord& weapon);

// The card of catalogue record id, then the card of the weapon it
// transforms into unless the first was left with Esc. Gives back page 0.
void ShowCatalogueWeaponCard(WorldState& w, PanelSide side, int id);
// The card of the unit (its weapon and cargo); one wait.
void ShowWeaponCardOfUnitInGame(WorldState& w, int unit);
void ShowWeaponCardOfUnit(WorldState& w, int unit);
void ShowWeaponCardOfUnitFor(WorldState& w, PanelSide side, int unit);

}  // namespace dz
