// A machine's game for the whole-game link tests: a fresh copy of the
// shipped game folder, its window open, the network available, the
// catalogues loaded and a new corps (name, creation stamp) of only its
// headquarters in slot 1 and the working file; the set-up at its corps step.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "corps/corps_slots.h"
#include "game/game.h"
#include "game/table_binding.h"
#include "platform/files.h"
#include "records/corps_file.h"
#include "records/game_settings.h"
#include "screens/setup_steps.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "support/twin_machines.h"

namespace dz::link::test {

// False (with the failure reported) when a step fails.
inline bool SetUpCorpsGame(dz::test::Machine& m, const dz::test::TempDir& dir, const char* name,
                           const uint8_t stamp[6]) {
  dz::test::CopyShippedGame(dir.path());
  dz::test::OpenGameWindow(m.host);
  Shell().gameDirectory = Shell().dataDirectory = Shell().userDirectory = Shell().programDirectory = dir.path();
  Shell().networkAvailable = 1;
  TableBinding& b = GameTables();
  b.world->dataDirectory = dir.path();
  if (LoadCatalogues(b) != 0) return ADD_FAILURE() << "catalogues", false;
  std::vector<uint8_t> cat;
  if (!ReadWholeFile(dir.File("UNIT.RQA"), cat)) return ADD_FAILURE() << "UNIT.RQA", false;
  const auto offers = ReadWeaponTypeOffers(cat);
  if (offers.empty()) return ADD_FAILURE() << "no weapon type offers", false;
  UserCorpsHeader h;
  BuildNewCorpsHeader(h, name, "PLAYER", stamp, false, false, cat, offers[0].k);
  UserUnitRecord hq;
  if (!MakeFirstUnit(h, cat, b.world->unitTypes, hq)) return ADD_FAILURE() << "headquarters", false;
  UserCorpsFile f;
  BuildNewCorpsFile(f, h, &hq);
  if (!WriteCorpsFile(dir.path(), CorpsSlotFileName(1), f) || !WriteCorpsFile(dir.path(), kWorkingCorpsFile, f))
    return ADD_FAILURE() << "corps files", false;
  *b.files.live.corps = h;
  b.settings()->setupProgress = kSetupCorps;
  b.settings()->devices = 2;
  return true;
}

}  // namespace dz::link::test
