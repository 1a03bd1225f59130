/*
 * Collects pointers only and copies no table, so whoever reads or writes through the returned
 * GameFileTables works directly on the shared block and on the buffers the caller passed in, all
 * of which must outlive it.
 */
#include "corps/gamefile_bind.h"

#include "records/shared_block.h"

namespace dz {

GameFileTables BindGameFileTables(const TableDirectory& d, DeployZoneTable* zones, uint8_t* actionQueue,
                                  uint8_t* queueFlags, GameFileSide* side) {
  GameFileTables t;
  // GameFileHeader has alignment 1, so this cast asks nothing of the address in the directory.
  t.header = reinterpret_cast<GameFileHeader*>(d.entry[kTableGameHeader]);
  t.armies = d.entry[kTableArmies];
  t.map = reinterpret_cast<MapGrid*>(d.entry[kTableMapGrid]);
  t.units = reinterpret_cast<UnitTable*>(d.entry[kTableUnits]);
  t.cities = reinterpret_cast<CityTable*>(d.entry[kTableCities]);
  t.newsLog = d.entry[kTableNewsLog];
  t.chatLog = d.entry[kTableChatBuffer];
  t.corps = reinterpret_cast<UserCorpsHeader*>(d.entry[kTableCorpsHeader]);
  t.settings = d.entry[kTableGameSettings];
  t.zones = zones;
  t.actionQueue = actionQueue;
  t.queueFlags = queueFlags;
  t.side = side;
  return t;
}

}  // namespace dz
