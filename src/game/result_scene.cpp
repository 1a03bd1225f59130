#include "game/result_scene.h"

#include <string>

#include "game/game.h"
#include "game/scene_loop.h"
#include "game/table_binding.h"
#include "records/shared_block.h"
#include "screen/raster.h"
#include "shell/app.h"
#include "shell/link_iface.h"
#include "shell/shell_state.h"

namespace dz {

int ShowGameResult(ResultScreenReport* report) {
  const uint8_t* block = WorkAreas().sharedGameBlock;
  TableBinding& b = GameTables();
  GameSettings& g = *b.settings();
  // The settings carry the viewing army and the devices over the reset.
  ResetGameStateKeepingSettings();
  Link().Close();
  if (block && !HasBlockTag(block)) return kScenePreparation;

  ResultScreenContext c;
  c.world = b.world;
  c.corps = b.files.live.corps;
  c.armies = reinterpret_cast<ArmyRecord*>(b.files.live.armies);
  c.ownArmy = g.ownArmy;
  c.resultKind = block ? block[kBlockListRegion] : 0;
  if (const GameFileHeader* h = b.files.live.header) {
    c.elapsedHours = h->clock.elapsedHours.get();
    c.minute = h->clock.minute;
  }
  c.midi = (g.devices & 1) != 0;
  c.activeSlot = Title().activeSlot;
  c.dataDirectory = DirectoryWithSlash(Shell().dataDirectory);
  c.userDirectory = DirectoryWithSlash(Shell().userDirectory);
  b.world->dataDirectory = c.dataDirectory;
  BindRendererToTables(b);
  // The corps-file step stays done; the later steps start again.
  if (GameResultScreen(c, report) == 0) g.setupProgress = 1;
  return kScenePreparation;
}

void RegisterResultScenes() {
  for (int s : {kSceneDefeat, kSceneVictory}) RegisterScene(s, [] { return ShowGameResult(); });
}

}  // namespace dz
