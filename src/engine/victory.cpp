/*
 * Decides after a served unit whether an army is beaten and carries out the consequences.
 * EvaluateVictory counts the unit table once through CountArmies, and its later decisions rest on
 * those counts. On the connected master they go through LinkEndKind into a notice; elsewhere they
 * give a loss, a win, or the removal of beaten armies by DestroyArmy. WithdrawArmy takes out an
 * army that leaves, and shares the status and city steps with DestroyArmy. EndStandardGame and
 * HandlePeerGameEnd show the closing texts and set the end code.
 */
#include "engine/victory.h"

#include "engine/engine_state.h"
#include "shell/link_iface.h"
#include "world/map_input.h"
#include "world/sight.h"
#include "world/world_state.h"

namespace dz {

namespace {

constexpr uint8_t kKeptFlagBits = kFlagFog | kFlagHighlight;

// The status is held both in the army record and in the game record, so the two must change
// together. The army must have a record, as the pointer is used unchecked.
void SetStatus(WorldState& w, EngineState& e, int army, uint8_t status) {
  e.Army(army)->status = status;
  w.game.armyStatus[army] = status;
}

// A unit leaves its cell: the cell keeps its fog and highlight bits and is
// redrawn.
void ClearUnitCell(WorldState& w, const UnitRecord& u) {
  if (!u.OnMap()) return;
  uint8_t& f = w.map.flags[u.CellIndex()];
  f = static_cast<uint8_t>((f & kKeptFlagBits) | kFlagRedraw);
}

// One-sided: only the record of army is asked, not that of other. An ally of 0 means none.
bool IsAlly(const EngineState& e, int army, int other) {
  const ArmyRecord* a = e.Army(army);
  return a && other != 0 && a->ally == other;
}

}  // namespace

int LinkEndKind(const EngineState& e, const ArmyCounts& n) {
  int deployed = 0, computer = 0;
  int human[kArmyCount] = {};
  int humans = 0;
  for (int a = 1; a <= kArmyCount; ++a) {
    const ArmyRecord& r = *e.Army(a);
    // Destroyed armies still count as deployed, so the kind of game stays the same while armies
    // fall.
    if (r.status == kArmyNotDeployed) continue;
    ++deployed;
    if (r.commander != 0) human[humans++] = a;
    else ++computer;
  }
  if (deployed == 2 && humans == 2)
    return (n.headquarters[human[0]] == 0 || n.headquarters[human[1]] == 0) ? 1 : 0;
  if (humans == 2 && ((deployed == 3 && computer == 1) || (deployed == 4 && computer == 2))) {
    int enemies[2] = {};
    for (int h = 0; h < 2; ++h) {
      const int a = human[h];
      // A human army no longer active keeps 0 enemies and does not hold up the end. With humans 1
      // and 3 allied to each other and computer army 2 active, the counts are 1 and 1 and the game
      // goes on; once army 2 is destroyed they are 0 and 0.
      if (e.Army(a)->status != kArmyActive) continue;
      for (int o = 1; o <= kArmyCount; ++o)
        if (o != a && e.Army(o)->status == kArmyActive && !IsAlly(e, a, o)) ++enemies[h];
    }
    return (enemies[0] == 0 && enemies[1] == 0) ? 1 : 0;
  }
  return 0;
}

ArmyCounts CountArmies(const WorldState& w) {
  ArmyCounts n;
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = w.unit(i);
    // The range test also keeps the index inside the count arrays. Units of army 0, as
    // WithdrawArmy leaves them, drop out here even if they still have members.
    if (u.members == 0 || u.army < 1 || u.army > kArmyCount) continue;
    // Headquarters count in any slot, live units only in deployed ones.
    if (u.typeIndex == kHeadquartersType) ++n.headquarters[u.army];
    if (IsDeployedSlot(i)) ++n.live[u.army];
  }
  return n;
}

int NeutraliseCities(WorldState& w, EngineState& e, int army) {
  int last = 0;
  for (int i = 0; i < kCityMax; ++i) {
    CityEntry& c = w.cities.entries[i];
    // The table ends at the first entry with code 0.
    if (c.code == 0) break;
    if (c.code < kFirstCityCode || CityOwnerOfCode(c.code) != army) continue;
    // Only the owner changes, the type stays: a city of type 3 becomes 27.
    const int code = CityCode(0, CityTypeOfCode(c.code));
    c.code = static_cast<uint8_t>(code);
    last = code;
    // The loaders refuse cities off the map; one that slipped through
    // changes the table only.
    if (!EngineInputOk(OnMapXY(c.x, c.y))) continue;
    const int cell = CellIndex(c.x, c.y);
    uint8_t& t = w.map.terrain[cell];
    t = static_cast<uint8_t>((t & (kTerrainRoad | kTerrainComposed)) | code);
    w.map.flags[cell] |= kFlagRedraw;
    if (w.ReportsChanges()) e.services->Report(EngineChange::MapCell, cell, 0);
  }
  return last;
}

void DestroyArmy(WorldState& w, EngineState& e, int army) {
  SetStatus(w, e, army, kArmyDestroyed);
  for (int i = 0; i < kUnitCount; ++i) {
    UnitRecord& u = w.unit(i);
    if (u.members == 0 || u.army != army) continue;
    u.members = 0;
    u.army = 0;
    // The position is still in the record here and says which cell to clear.
    ClearUnitCell(w, u);
    if (w.ReportsChanges()) e.services->Report(EngineChange::UnitTargets, i, 0);
  }
  NeutraliseCities(w, e, army);
  if (w.ReportsChanges()) e.services->Report(EngineChange::ArmyRecord, army, 0);
  // Sighting is recomputed once the units and cities are gone, and the viewer's fog after it.
  RecomputeArmySighting(w, army, w.game.night);
  RecomputeViewerFog(w, w.OwnArmy());
  w.game.gameFlags |= kPlaySightChanged;
}

int EvaluateVictory(WorldState& w, EngineState& e) {
  const ArmyCounts n = CountArmies(w);
  for (int a = 1; a <= kArmyCount; ++a) e.Army(a)->liveUnits = static_cast<uint8_t>(n.live[a]);

  LinkSession& link = Link();
  if (w.Networked() && link.IsConnected() && link.IsMaster()) {
    e.services->NotifyLinkArmies(n.headquarters, LinkEndKind(e, n));
    // The master returns before the tests below, so no army is destroyed on this path.
    return kVictoryNone;
  }

  const int own = w.OwnArmy(), ally = w.AllyArmy(), peer = w.PeerArmy();
  // Army numbers outside the table, such as 0 for no ally, read as having no headquarters instead
  // of indexing past the array.
  auto hq = [&](int a) { return a >= 1 && a <= kArmyCount ? n.headquarters[a] : 0; };
  // Loss is tested before victory. The partner's lost headquarters counts against the local player
  // only when the partner is also the ally.
  if (hq(own) == 0 || (peer > 0 && peer == ally && hq(peer) == 0)) {
    if (w.Networked()) e.services->AnnounceOwnFinish();
    return kVictoryLost;
  }
  int standing = 0;
  for (int a = 1; a <= kArmyCount; ++a)
    if (n.headquarters[a] > 0) ++standing;
  // The local army is known to stand here, so one standing army is its own. With two, the other
  // must be the ally; the test against own stops an army named as its own ally from passing an
  // enemy off as one.
  if (standing == 1 || (standing == 2 && ally != own && hq(ally) > 0)) {
    if (w.Networked()) e.services->AnnounceOwnFinish();
    return kVictoryWon;
  }
  // DestroyArmy changes the status, so a beaten army is handled once.
  for (int a = 1; a <= kArmyCount; ++a)
    if (e.Army(a)->status == kArmyActive && n.headquarters[a] == 0) DestroyArmy(w, e, a);
  return kVictoryNone;
}

void WithdrawArmy(WorldState& w, EngineState& e, int army) {
  ArmyRecord* a = e.Army(army);
  if (!a) return;
  SetStatus(w, e, army, kArmyDestroyed);
  a->liveUnits = 0;
  for (int i = 0; i < kUnitCount; ++i) {
    UnitRecord& u = w.unit(i);
    if (u.members == 0 || u.army != army) continue;
    if (a->commander == 0) u.members = 0;
    u.army = 0;
    // Off the map and of no army it flies no more: no machine burns its
    // fuel (the replaying machine's minute rule asks only the airborne bit).
    u.unitFlags &= static_cast<uint8_t>(~kUnitAirborne);
    if (u.OnMap()) {
      // The cell must be cleared before the position is overwritten, or it could no longer be
      // found.
      ClearUnitCell(w, u);
      u.x = u.y = kOffMap;
    }
  }
  // Becomes 0 when the army held no city.
  e.lastNeutralCity = static_cast<uint8_t>(NeutraliseCities(w, e, army));
  RevealAllToInactiveArmy(w);
}

void EndStandardGame(WorldState&, EngineState& e, int outcome) {
  EngineServices& s = *e.services;
  if (e.endNoticeShown) s.ShowPartnerFinishWait(false);
  s.ShowPortrait(kPortraitNarrator, kStrGameOver);
  s.WaitClickOrTimeout(5);
  e.endNoticeShown = false;
  if (outcome == kVictoryWon) {
    s.ShowPortrait(kPortraitWin, kStrGameWon);
    EngineEndGame(e, kGameEndWon);
  } else {
    s.ShowPortrait(kPortraitCheer, kStrGameLostCheer);
    EngineEndGame(e, kGameEndLost);
  }
}

void HandlePeerGameEnd(WorldState& w, EngineState& e, int kind) {
  EngineServices& s = *e.services;
  if (kind == 1) {
    // The partner's notice does not name a winner: the local army's own status decides, and a
    // missing record counts as lost.
    const ArmyRecord* own = e.Army(w.OwnArmy());
    const bool active = own && own->status == kArmyActive;
    s.ShowPortrait(kPortraitNarrator, kStrGameOver);
    s.WaitClickOrTimeout(5);
    if (active) {
      s.ShowPortrait(kPortraitWin, kStrGameWon);
      EngineEndGame(e, kGameEndWon);
    } else {
      s.ShowPortrait(kPortraitCheer, kStrGameLostCheer);
      EngineEndGame(e, kGameEndLost);
    }
    return;
  }
  // Running out of time ends as lost, whatever the army's status.
  s.ShowPortrait(kPortraitNarrator, kStrTimeLimit);
  s.WaitClickOrTimeout(5);
  s.ShowPortrait(kPortraitCheer, kStrGameLostCheer);
  EngineEndGame(e, kGameEndLost);
}

}  // namespace dz
