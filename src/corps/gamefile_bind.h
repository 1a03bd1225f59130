// Binding the game-file tables to the shared block's table directory.
#pragma once

#include "corps/gamefile_tables.h"

namespace dz {

struct TableDirectory;

// The directory's header, armies, map grid, units, cities, news log, chat
// buffer, corps header and settings; the deployment zones, the action queue
// with its flags and the local-side scalars come from their own owners.
GameFileTables BindGameFileTables(const TableDirectory& directory, DeployZoneTable* zones, uint8_t* actionQueue,
                                  uint8_t* queueFlags, GameFileSide* side);

}  // namespace dz
