/*
 * Scenes are callbacks held by number in the game parts, and the loop takes each one's return
 * value as the next number until it gets 0 or a number it does not know. Registration has to come
 * first, since an empty slot ends the loop. The outcome of play reaches the result scenes through
 * one byte of the shared block, written just before they run.
 */
#include "game/scene_loop.h"

#include "game/game.h"
#include "records/shared_block.h"
#include "screen/command_routing.h"
#include "shell/sound.h"
#include "shell/app.h"
#include "shell/link_iface.h"
#include "shell/pump.h"
#include "shell/shell_state.h"

namespace dz {

namespace {

SceneFunction& Scene(int state) { return GamePart().scenes[state]; }

int RunScene(int state) {
  SceneFunction& f = Scene(state);
  return f ? f() : kSceneEnd;
}

// Puts the remembered partner slot back however the scene ends.
struct PartnerSlotRestore {
  int slot;
  ~PartnerSlotRestore() { Link().SelectPartnerSlot(slot); }
};

// Brackets the play scene with the busy logic, also when it is left by an
// exception.
struct WaitDisplayScope {
  WaitDisplayScope() { EnableWaitDisplay(); }
  ~WaitDisplayScope() { DisableWaitDisplay(); }
};

}  // namespace

void RegisterScene(int state, SceneFunction scene) {
  // Numbers outside 1 to 5 are dropped silently, so the scene array is not indexed with them.
  if (state >= 1 && state <= 5) Scene(state) = std::move(scene);
}

bool HasScene(int state) { return state >= 1 && state <= 5 && static_cast<bool>(Scene(state)); }

void ClearScenes() {
  for (int s = 1; s <= 5; ++s) Scene(s) = nullptr;
}

void RunSceneLoop() {
  TableDirectory& tables = GameTableStorage();
  ClearWeaponCacheIndex(tables.entry[kTableWeaponCacheIndex]);
  uint8_t* block = WorkAreas().sharedGameBlock;
  if (block) WriteBlockDirectory(block, tables);
  Shell().gameSettingsRecord = tables.entry[kTableGameSettings];

  int state = kSceneTitle;
  while (state != kSceneEnd) {
    // Made anew on each pass: its destructor runs after state has the next number and before the
    // next pass reads the current slot.
    PartnerSlotRestore restore{Link().CurrentPartnerSlot()};
    switch (state) {
      case kSceneTitle:
        MenuRouting().ActiveScreenKind = 0;
        state = RunScene(kSceneTitle);
        break;
      case kScenePreparation:
        state = RunScene(kScenePreparation);
        break;
      case kScenePlay: {
        WaitDisplayScope busy;
        state = RunScene(kScenePlay);
        break;
      }
      case kSceneDefeat:
      case kSceneVictory:
        MenuRouting().ActiveScreenKind = 0;
        // Play returning 4 leaves 'E' here and 5 leaves 'W'; ShowGameResult reads the letter back
        // from this byte.
        if (block) block[kBlockListRegion] = state == kSceneDefeat ? 'E' : 'W';
        state = RunScene(state);
        break;
      default:
        state = kSceneEnd;
        break;
    }
  }
  if (tables.settings()->options & kOptionMusic) StopBgm();
}

}  // namespace dz
