// The preparation screen's context as the screen tests bind it: the bound
// tables' world and files, the catalogues of a data folder loaded and the
// backing store emptied.
#pragma once

#include <string>

#include "game/table_binding.h"
#include "screen/raster.h"
#include "screens/setup_steps.h"

namespace dz::test {

// data and user end in '/'; false when the catalogues do not load.
inline bool BindSetupContext(SetupContext& c, const std::string& data, const std::string& user) {
  TableBinding& b = GameTables();
  b.world->dataDirectory = data;
  if (LoadCatalogues(b) != 0) return false;
  ResetBackingStore();
  c.world = b.world;
  c.files = &b.files;
  c.dataDirectory = data;
  c.userDirectory = user;
  return true;
}

}  // namespace dz::test
