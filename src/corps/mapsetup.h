// Completing a freshly loaded map: join marks of the terrain layer, the
// city table, the unit records, and the preparation after a load.
#pragma once

#include "corps/gamefile_tables.h"
#include "world/tables.h"

namespace dz {

// Number of the six neighbours of (x, y) that lie off the map or whose
// terrain code (bits 0..5) equals code; 0..6.
int CountNeighboursOfClass(const MapGrid& map, int x, int y, int code);
// One in-place pass over the terrain layer: bit 7 marks a cell whose tile
// is drawn with join pieces; code 4 with five or more code 4/5 neighbours
// becomes code 5.
void ComputeNeighbourTerrainFlags(MapGrid& map);
// Fills the 200 unit records of a freshly loaded map in t from the unit
// types and weapon records. 0, or -1 when a weapon record cannot be read
// (the tables are then partly filled; loaders run this on staging copies).
int InitUnitsAfterMapLoad(const GameFileContext& ctx, const GameFileTables& t);
// After a successful map or game load: neighbour pass, redraw, the map to
// the partner on a link, set-up progress 7 (map) or 63 (game). 0 or -1.
int PrepareLoadedMap(GameFileContext& ctx);

}  // namespace dz
