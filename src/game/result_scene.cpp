#include "game/result_scene.h"

#include <string>

#include "game/game.h"
#include "game/scene_loop.h"
#include "game/table_binding.h"
#include "platform/stage_trace.h"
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
  // Marks for the whole-process runs: which outcome the screen shows, and
  // that the outcome was booked into the corps file.
  TraceStage(c.resultKind == 'W' ? "result-won" : c.resultKind == 'E' ? "result-lost" : "result-none");
  // The corps-file step stays done; the later steps start again.
  if (GameResultScreen(c, report) == 0) {
    g.setupProgress = 1;
    TraceStage("result-booked");
  }
  return kScenePreparation;
}

void RegisterResultScenes() {
  for (int s : {kSceneDefeat, kSceneVictory}) RegisterScene(s, [] { return ShowGameResult(); });
}

}  // namespace dz
