// Sighting (the sight layer), fog of war for the viewing armies and
// detection of units (seenBy masks), with the news of found and lost units.
#pragma once

#include <cstdint>

#include "world/tables.h"

namespace dz {

struct WorldState;

struct SightState {
  // Unit-type ability flags (type byte 37) of rows 0..63, rows past the
  // loaded 60 are 0; camouflage limits (land byte 14) of codes 0..63.
  uint8_t typeFlags[kUnitTypeRows];
  uint8_t camouflageLimit[kLandTypeCount];
  // Flag layer without its redraw bit, taken by SnapshotFlagLayer.
  uint8_t snapshot[kMapCells];
  void Reset();
};

constexpr int kNewsEnemyFound = 9;
constexpr int kNewsEnemyLost = 10;
constexpr int kSubmarineTerrain = 7;

void BuildDetectionTables(WorldState& w);

void RecomputeAllSighting(WorldState& w, bool night);
void RecomputeArmySighting(WorldState& w, int army, bool night);
void MarkSightDisk(WorldState& w, int x, int y, uint8_t mask, int radius);
void MarkCitySight(WorldState& w);
void RevealMapToArmy(WorldState& w, int army);
void ApplyFogForViewer(WorldState& w, uint8_t mask);
void SnapshotFlagLayer(WorldState& w);
void MarkChangedFlagCells(WorldState& w);
void RecomputeViewerFog(WorldState& w, int army);
void RefreshDayNightView(WorldState& w);
void RevealAllToInactiveArmy(WorldState& w);
void DetectEnemyUnits(WorldState& w, bool night);
void UpdateUnitShownBits(WorldState& w, int armyA, int armyB);
void UpdateEnemyDetection(WorldState& w);
// 1 + index of the first unit with members at (x, y); 0 when none, after
// clearing the cell's stale army and unit-shown bits (and marking it).
int FindUnitAtHex(WorldState& w, int x, int y);
void AndFlagLayer(WorldState& w, uint8_t mask);

}  // namespace dz
