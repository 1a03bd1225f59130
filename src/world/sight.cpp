#include "world/sight.h"

#include <cstring>

#include "world/hex.h"
#include "world/world_state.h"

namespace dz {

void SightState::Reset() {
  std::memset(typeFlags, 0, sizeof typeFlags);
  std::memset(camouflageLimit, 0, sizeof camouflageLimit);
  std::memset(snapshot, 0, sizeof snapshot);
}

void BuildDetectionTables(WorldState& w) {
  for (int i = 0; i < kUnitTypeRows; ++i) {
    w.sight.typeFlags[i] = i < kUnitTypeCount ? w.unitTypes.rows[i].abilityFlags : 0;
  }
  for (int i = 0; i < kLandTypeCount; ++i) {
    w.sight.camouflageLimit[i] = w.landTypes.rows[i].camouflageLimit;
  }
}

namespace {

bool StandsOnMap(const UnitRecord& u) { return u.members != 0 && u.OnMap(); }

uint8_t SightOf(const UnitRecord& u, bool night) { return night ? u.sightNight : u.sightDay; }

void SetMapRefresh(WorldState& w) { w.game.gameFlags |= kGameFlagMapRefresh; }

void Refresh(WorldState& w) {
  w.services->RefreshMapView();
}

}  // namespace

namespace {

// A disk of radius r (the centre and spiral rings 1 to r) as one run of
// cells per row: the column offsets from the centre of each row offset
// -r..r, per row parity of the centre, worked out from the spiral itself.
struct DiskRows {
  int8_t first[2][kSpiralRings][2 * kSpiralRings + 1];
  int8_t last[2][kSpiralRings][2 * kSpiralRings + 1];
};

DiskRows BuildDiskRows() {
  DiskRows t{};
  for (int parity = 0; parity < 2; ++parity) {
    for (int r = 0; r < kSpiralRings; ++r) {
      int8_t* first = t.first[parity][r];
      int8_t* last = t.last[parity][r];
      for (int j = 0; j <= 2 * r; ++j) {
        first[j] = 127;
        last[j] = -128;
      }
      first[r] = last[r] = 0;
      const HexOffset* offs = Spiral().offset[parity];
      for (int i = 0; i < SpiralDiskCount(r); ++i) {
        const int j = offs[i].dy + r;
        if (offs[i].dx < first[j]) first[j] = offs[i].dx;
        if (offs[i].dx > last[j]) last[j] = offs[i].dx;
      }
    }
  }
  return t;
}

const DiskRows& SightDiskRows() {
  static const DiskRows rows = BuildDiskRows();
  return rows;
}

}  // namespace

void MarkSightDisk(WorldState& w, int x, int y, uint8_t mask, int radius) {
  if (!OnMapXY(x, y)) return;
  radius &= 0x0F;
  const DiskRows& d = SightDiskRows();
  const int8_t* first = d.first[y & 1][radius];
  const int8_t* last = d.last[y & 1][radius];
  for (int j = 0; j <= 2 * radius; ++j) {
    const int ny = y + j - radius;
    if (ny < 0 || ny >= kMapHeight) continue;
    const int x0 = x + first[j] < 0 ? 0 : x + first[j];
    const int x1 = x + last[j] >= kMapWidth ? kMapWidth - 1 : x + last[j];
    uint8_t* row = w.map.sight + ny * kMapWidth;
    for (int cx = x0; cx <= x1; ++cx) row[cx] |= mask;
  }
}

void MarkCitySight(WorldState& w) {
  for (int i = 0; i < kCityMax; ++i) {
    const CityEntry& c = w.cities.entries[i];
    if (c.code == 0) break;
    if (c.code < kFirstOwnedCityCode || c.code > 63) continue;
    if (!OnMapXY(c.x, c.y)) continue;
    const uint8_t bit = ArmyBit(CityOwnerOfCode(c.code));
    w.map.sight[CellIndex(c.x, c.y)] |= bit;
    for (int n = 0; n < 6; ++n) {
      int nx, ny;
      HexNeighbour(c.x, c.y, n, nx, ny);
      if (OnMapXY(nx, ny)) w.map.sight[CellIndex(nx, ny)] |= bit;
    }
  }
}

void RecomputeAllSighting(WorldState& w, bool night) {
  for (auto& s : w.map.sight) s &= 0xF0;
  for (const UnitRecord& u : w.units.units) {
    if (!StandsOnMap(u)) continue;
    MarkSightDisk(w, u.x, u.y, ArmyBit(u.army), SightOf(u, night));
  }
  MarkCitySight(w);
}

void RecomputeArmySighting(WorldState& w, int army, bool night) {
  const uint8_t bit = ArmyBit(army);
  for (auto& s : w.map.sight) s &= static_cast<uint8_t>(~bit);
  if (bit != 0) {
    for (const UnitRecord& u : w.units.units) {
      if (u.army != army || !StandsOnMap(u)) continue;
      MarkSightDisk(w, u.x, u.y, bit, SightOf(u, night));
    }
  }
  MarkCitySight(w);
}

void RevealMapToArmy(WorldState& w, int army) {
  const uint8_t bit = ArmyBit(army);
  for (auto& s : w.map.sight) s |= bit;
}

void ApplyFogForViewer(WorldState& w, uint8_t mask) {
  mask &= kSightArmyMask;
  for (int i = 0; i < kMapCells; ++i) {
    uint8_t f = w.map.flags[i] | kFlagFog;
    if (w.map.sight[i] & mask) f &= static_cast<uint8_t>(~kFlagFog);
    w.map.flags[i] = f;
  }
}

void SnapshotFlagLayer(WorldState& w) {
  for (int i = 0; i < kMapCells; ++i) w.sight.snapshot[i] = w.map.flags[i] & 0x7F;
}

void MarkChangedFlagCells(WorldState& w) {
  for (int i = 0; i < kMapCells; ++i) {
    if ((w.map.flags[i] & 0x7F) != w.sight.snapshot[i]) w.map.flags[i] |= kFlagRedraw;
  }
}

void RecomputeViewerFog(WorldState& w, int army) {
  if (!w.IsViewingArmy(army)) return;
  // The snapshot, the fog and the redraw marks of the changed cells in one
  // pass over the map (the same result as the three steps one after the
  // other).
  const uint8_t mask = w.ViewMask() & kSightArmyMask;
  uint8_t* flags = w.map.flags;
  const uint8_t* sight = w.map.sight;
  uint8_t* snapshot = w.sight.snapshot;
  for (int i = 0; i < kMapCells; ++i) {
    const uint8_t f = flags[i];
    const uint8_t fog = (sight[i] & mask) ? 0 : kFlagFog;
    const uint8_t nf = static_cast<uint8_t>((f & ~kFlagFog) | fog);
    snapshot[i] = static_cast<uint8_t>(f & 0x7F);
    flags[i] = static_cast<uint8_t>(nf | (((nf ^ f) & 0x7F) ? kFlagRedraw : 0));
  }
  SetMapRefresh(w);
}

void RevealAllToInactiveArmy(WorldState& w) {
  const int own = w.OwnArmy();
  if (!w.Networked() || own < 1 || own > 4 || w.game.armyStatus[own] == 1) return;
  const uint8_t bit = ArmyBit(own);
  RevealMapToArmy(w, own);
  RecomputeViewerFog(w, own);
  for (UnitRecord& u : w.units.units) {
    if (u.army == 0 || !StandsOnMap(u)) continue;
    if (u.seenBy & bit) continue;
    uint8_t& f = w.map.flags[u.CellIndex()];
    if (f & kFlagShown) continue;
    u.seenBy |= bit;
    f |= kFlagShown | kFlagRedraw;
  }
  SetMapRefresh(w);
}

void RefreshDayNightView(WorldState& w) {
  RecomputeAllSighting(w, w.game.night);
  RecomputeViewerFog(w, w.OwnArmy());
  RevealAllToInactiveArmy(w);
  w.services->SetDayNightPalette(w.game.night);
}

namespace {

// The units that can be found (army not 0, standing on the map) by cell:
// a bit per occupied cell in each row and, per cell, a list of its units in
// index order. Detection then looks only at the cells within range of a
// detector instead of at every unit.
struct TargetGrid {
  uint64_t rows[kMapHeight] = {};
  int16_t head[kMapCells];  // first unit of the cell, -1 for none
  int16_t next[kUnitCount];

  explicit TargetGrid(const UnitRecord* units) {
    std::memset(head, 0xFF, sizeof head);
    for (int t = kUnitCount - 1; t >= 0; --t) {
      const UnitRecord& u = units[t];
      if (u.army == 0 || !StandsOnMap(u)) continue;
      const int c = u.CellIndex();
      next[t] = head[c];
      head[c] = static_cast<int16_t>(t);
      rows[u.y] |= uint64_t{1} << u.x;
    }
  }

  // Calls f(unit index) for every unit on a cell that may lie within
  // radius r of the on-map cell (x, y). HexDistance is at least
  // max(|dy|, |dx| + |dy| / 2), so the cells of each row are bounded by
  // that; the caller measures the exact distance.
  template <typename F>
  void ForUnitsNear(int x, int y, int r, F f) const {
    const int y0 = y - r < 0 ? 0 : y - r;
    const int y1 = y + r >= kMapHeight ? kMapHeight - 1 : y + r;
    for (int ny = y0; ny <= y1; ++ny) {
      const int dy = ny > y ? ny - y : y - ny;
      const int half = r - dy / 2;
      const int x0 = x - half < 0 ? 0 : x - half;
      const int x1 = x + half >= kMapWidth ? kMapWidth - 1 : x + half;
      uint64_t bits = rows[ny] & (~uint64_t{0} >> (63 - x1)) & (~uint64_t{0} << x0);
      while (bits) {
        const int nx = __builtin_ctzll(bits);
        bits &= bits - 1;
        for (int t = head[ny * kMapWidth + nx]; t >= 0; t = next[t]) f(t);
      }
    }
  }
};

}  // namespace

void DetectEnemyUnits(WorldState& w, bool night) {
  UnitRecord* units = w.units.units;
  for (int i = 0; i < kUnitCount; ++i) {
    if (units[i].army != 0) units[i].seenBy = static_cast<uint8_t>(units[i].seenBy << 4);
  }
  // Each detection only sets a bit, so the order in which detectors and
  // targets are visited does not change the result.
  const TargetGrid grid(units);
  for (int o = 0; o < kUnitCount; ++o) {
    UnitRecord& obs = units[o];
    if (obs.army == 0 || !StandsOnMap(obs)) continue;
    const uint8_t obit = ArmyBit(obs.army);
    if (obit == 0) continue;  // an army that detects nothing
    obs.seenBy |= obit;
    const int r = SightOf(obs, night);
    const uint8_t oflags = w.sight.typeFlags[obs.typeIndex & 63];
    grid.ForUnitsNear(obs.x, obs.y, r, [&](int t) {
      UnitRecord& tgt = units[t];
      if (t == o || tgt.army == obs.army) return;
      if (tgt.seenBy & obit) return;
      const int d = HexDistanceByte(tgt.x, tgt.y, obs.x, obs.y);
      if (d > r) return;
      if (d >= 2) {
        const uint8_t tflags = w.sight.typeFlags[tgt.typeIndex & 63];
        const int code = w.map.terrain[tgt.CellIndex()] & kTerrainCodeMask;
        if ((tflags & kTypeStealth) && (night ? d > 1 : d > 3)) return;
        if ((tflags & kTypeSubmarine) &&
            (d > 5 || (code == kSubmarineTerrain && !(oflags & kTypeSubDetection)))) {
          return;
        }
        if ((tflags & kTypeCamouflage) && !(oflags & kTypeGroundRecon) &&
            w.sight.camouflageLimit[code] < d) {
          return;
        }
      }
      tgt.seenBy |= obit;
    });
  }
  for (int c = 0; c < kCityMax; ++c) {
    const CityEntry& city = w.cities.entries[c];
    if (city.code == 0) break;
    if (city.code < kFirstOwnedCityCode || city.code > 63) continue;
    const int owner = CityOwnerOfCode(city.code);
    const uint8_t bit = ArmyBit(owner);
    auto look = [&](int t) {
      UnitRecord& tgt = units[t];
      if (tgt.army == 0 || tgt.army == owner || !StandsOnMap(tgt)) return;
      if (tgt.seenBy & bit) return;
      if (HexDistanceByte(tgt.x, tgt.y, city.x, city.y) < 2) tgt.seenBy |= bit;
    };
    if (OnMapXY(city.x, city.y)) {
      grid.ForUnitsNear(city.x, city.y, 1, look);
    } else {
      // Off the map the byte distance can wrap round; every unit is measured.
      for (int t = 0; t < kUnitCount; ++t) look(t);
    }
  }
}

void UpdateUnitShownBits(WorldState& w, int armyA, int armyB) {
  const uint8_t mask = static_cast<uint8_t>(ArmyBit(armyA) | ArmyBit(armyB));
  for (const UnitRecord& u : w.units.units) {
    if (!StandsOnMap(u)) continue;
    uint8_t& f = w.map.flags[u.CellIndex()];
    const bool seen = (u.seenBy & mask) != 0;
    if (seen && !(f & kFlagShown)) {
      f |= kFlagShown | kFlagRedraw;
    } else if (!seen && (f & kFlagShown)) {
      f = static_cast<uint8_t>((f & ~kFlagShown) | kFlagRedraw);
    }
  }
}

void UpdateEnemyDetection(WorldState& w) {
  w.game.gameFlags ^= kGameFlagMapRefresh;
  DetectEnemyUnits(w, w.game.night);
  UpdateUnitShownBits(w, w.OwnArmy(), w.AllyArmy());
  RevealAllToInactiveArmy(w);
  const uint8_t m = w.ViewMask();
  for (int i = 0; i < kUnitCount; ++i) {
    UnitRecord& u = w.units.units[i];
    if (!StandsOnMap(u) || u.army == 0 || w.IsViewingArmy(u.army)) continue;
    const bool now = (u.seenBy & m) != 0;
    const bool before = ((u.seenBy >> 4) & m) != 0;
    if (now && !before) {
      w.map.flags[u.CellIndex()] = static_cast<uint8_t>(ArmyBit(u.army) | kFlagShown | kFlagRedraw);
      Refresh(w);
      w.services->AddNews(kNewsEnemyFound, i, u.x, u.y, u.members);
      Refresh(w);
    } else if (!now && before) {
      w.services->AddNews(kNewsEnemyLost, i, u.x, u.y, u.members);
      Refresh(w);
    }
  }
  if (!(w.game.gameFlags & kGameFlagHoldRefresh)) Refresh(w);
}

int FindUnitAtHex(WorldState& w, int x, int y) {
  if (!OnMapXY(x, y)) return 0;
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = w.units.units[i];
    if (u.members != 0 && u.x == x && u.y == y) return i + 1;
  }
  uint8_t& f = w.map.flags[CellIndex(x, y)];
  f = static_cast<uint8_t>((f & (kFlagFog | kFlagHighlight | kFlagRedraw)) | kFlagRedraw);
  return 0;
}

void AndFlagLayer(WorldState& w, uint8_t mask) {
  for (auto& f : w.map.flags) f &= mask;
}

}  // namespace dz
