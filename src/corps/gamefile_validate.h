// Checks of the records that game files bring in. Every loader runs them on
// its staging copies before anything reaches the live tables; a record that
// fails makes the whole read fail.
#pragma once

#include <cstdint>

#include "records/corps_file.h"
#include "records/news_event.h"
#include "corps/gamefile.h"
#include "world/tables.h"

namespace dz {

// The header of a map (kind kMap) or game file: section lengths below
// their raw sizes, hour of day, player armies; of a game file also the link
// mode and the rest of the clock.
// checkSections false skips the section lengths (the quick save carries
// the lengths of whatever file was loaded last and uses none of them).
bool ValidateGameFileHeader(const GameFileHeader& h, GameFileKind kind, bool checkSections = true);
// The four army records (a 256-byte image), each through IsValidArmyRecord:
// status 0..4, commander 0..2, ally 0..4, a zero-terminated name.
bool ValidateArmyRecords(const uint8_t* armies);
// Every unit record passes the world's record check, a unit in use
// belongs to the army that owns its slot and each of its cargo entries
// names another unit in use that no other unit lists. The carriers match
// the cargo lists: a listed unit stands on no cell and its carrier byte is
// 0 or its holder, a set carrier byte names the unit that lists it, and
// every carrier chain ends. No unit in use stands off the map outside a
// carrier in use (the world's table check).
bool ValidateLoadedUnits(const UnitTable& units, uint16_t weaponCount);
// The tables against each other: the army bits of the flag layer are those
// of the units on each cell (one unit a cell), each city entry holds its
// cell's code, and no unit in use belongs to a destroyed army (armies: the
// 256-byte image).
bool ValidateLoadedPlacement(const UnitTable& units, const MapGrid& map, const CityTable& cities,
                             const uint8_t* armies);
// City entries up to the first code 0 (the world's city check).
bool ValidateLoadedCities(const CityTable& cities);
// Queue entries: unit index below 200 or 255 (empty).
bool ValidateQueueEntries(const uint8_t* queue);
// Names a news event may index: the order names of kind 1 and the terrain
// tiles of kinds 2 and 5.
constexpr int kNewsOrderNames = 17;
// One news event as a save or the link partner brings it: kind 1..13, unit
// below 200, second unit below 200 or 255, unit types below 60, the hex on
// the map, kind 1's order index below 17 and the terrain code of kinds 2
// and 5 below 64. The one check for events from outside: the loaders and
// the receivers of partner events call it before an event is stored.
bool IsValidNewsEvent(const NewsEvent& e);
// News events up to the first free entry, each through IsValidNewsEvent.
bool ValidateNewsEvents(const uint8_t* news);
// A corps header as a quick save or network save brings it: the checks of
// the corps files (stocks, sortie army, weapon type, purchasable weapons of
// the catalogue), so that the header can go back into the working file.
bool ValidateLoadedCorpsHeader(const UserCorpsHeader& h, uint16_t weaponCount);

}  // namespace dz
