/*
 * Takes game messages received from the partner and applies them to this machine's world, engine
 * and display. DispatchGameMessage checks the message's form, tries unit orders against the live
 * tables without changing them, and then either queues an order or hands the message to Apply,
 * which picks the handler by kind. ApplyPendingOrders later drains the queue through the same
 * Apply, so a queued order is judged again by the tables of that moment. Handlers build a changed
 * unit as a copy and store it after its checks. The handlers share the sight-changed flag, which
 * leads to one enemy detection pass after the message or the whole queue.
 */
#include "link/play/frame_handlers.h"

#include <cstring>

#include "corps/gamefile.h"
#include "engine/engine_state.h"
#include "engine/game_clock.h"
#include "records/army_record.h"
#include "screens/command_panel.h"
#include "screens/news_log.h"
#include "world/map_input.h"
#include "world/sight.h"
#include "world/unitops.h"
#include "world/validate.h"
#include "world/world_state.h"

namespace dz::link {

namespace {

constexpr uint8_t kPartnerHolds = 0x40;  // the partner holds the world
// The cell flags that survive a unit's departure; the others, the army bits among them, are
// dropped by LeaveCell.
constexpr uint8_t kKeepOnLeave = kFlagFog | kFlagHighlight;

// The kinds that are tried in check mode first and may be queued.
bool IsOrder(uint8_t kind) { return kind == kMsgUnitRecord || kind == kMsgUnitFields; }

// Returns false so that a handler can record the fault and leave in one statement.
bool Refuse(FrameContext& c, FrameFault f) {
  ++c.state.refused;
  c.state.lastFault = f;
  return false;
}

// The own army's fog is rebuilt after the sighting, whichever army's sight changed.
void RecomputeSight(WorldState& w, int army) {
  RecomputeArmySighting(w, army, w.game.night);
  RecomputeViewerFog(w, w.OwnArmy());
}

void LeaveCell(WorldState& w, int cell) {
  uint8_t& f = w.map.flags[cell];
  f = static_cast<uint8_t>((f & kKeepOnLeave) | kFlagRedraw);
}

// Kind 11: the unit's record from the partner (whole or a delta against
// the mirror), then its cells and sight by the change.
// With check, only whether the tables take it (nothing changes).
bool HandleUnitRecord(FrameContext& c, const GameBuffer& b, bool check = false) {
  WorldState& w = c.world;
  UnitMessage m;
  if (const FrameFault f = ParseUnitMessage(b, m); f != FrameFault::None) return Refuse(c, f);
  UnitRecord& u = w.unit(m.unit);
  // The other player speaks only for the units of its own army.
  if (!c.from.fromWorldRunner && u.members != 0 && u.army != c.from.senderArmy)
    return Refuse(c, FrameFault::Army);
  // The change is built on a copy, because the refusals below must leave the live unit as it was.
  UnitRecord next = u;
  if (m.hasRecord) {
    // A delta is resolved against the mirror, the last copy received from the partner, and not
    // against the live unit, which may have moved on since.
    if (const FrameFault f = ResolveUnitMessage(c.state.mirror, m, next); f != FrameFault::None)
      return Refuse(c, f);
    if (ValidateUnitRecord(next, w.weaponCount) != RecordFault::None) return Refuse(c, FrameFault::Record);
    // These checks bind the player who does not run the world; the world runner may place units of
    // either side.
    if (!c.from.fromWorldRunner && next.members != 0) {
      if (next.army != c.from.senderArmy) return Refuse(c, FrameFault::Army);
      // It may not step onto another unit's cell.
      if (next.OnMap() && !(u.members != 0 && u.OnMap() && u.x == next.x && u.y == next.y) &&
          (w.map.flags[next.CellIndex()] & kFlagArmyMask))
        return Refuse(c, FrameFault::Coordinate);
    }
  }
  // A trial run ends before the mirror is touched. Committing here would make the later real run
  // resolve the same delta against an already advanced copy.
  if (check) return true;
  CommitUnitMessage(c.state.mirror, m, next);

  // The old cell, army and type are read before the record is overwritten; the steps below compare
  // against them.
  const bool hadCell = u.OnMap();
  const int oldCell = hadCell ? u.CellIndex() : -1;
  const int oldArmy = u.army;
  const int oldType = u.typeIndex;
  // A message without a record leaves the unit as it is and acts through its change code alone.
  if (m.hasRecord) u = next;
  bool sight = true;
  switch (m.change) {
    case kChangePlaced:
      if (u.OnMap()) {
        uint8_t& f = w.map.flags[u.CellIndex()];
        // Army bits are added to the cell's flags, and the cell is marked as shown only for a unit
        // of the own army.
        f = static_cast<uint8_t>(f | ArmyBit(u.army) | kFlagRedraw | (u.army == w.OwnArmy() ? kFlagShown : 0));
      }
      w.game.gameFlags |= kPlaySightChanged;
      if (u.typeIndex < kUnitTypeCount) {
        const UnitTypeRecord& t = w.unitTypes.rows[u.typeIndex];
        if (t.classLetter == 'm' && t.secondLetter == 'g')
          for (int i = 0; i < 10; ++i) c.display.AlertPause();
      }
      break;
    case kChangeChanged:
      if (u.typeIndex != oldType && hadCell) {
        w.map.flags[oldCell] |= kFlagRedraw;
        w.game.gameFlags |= kPlaySightChanged;
      }
      // The unit has lost its cell, so the occupancy marks there must go or the cell would still
      // look taken.
      if (!u.OnMap() && hadCell) {
        LeaveCell(w, oldCell);
        w.game.gameFlags |= kPlaySightChanged;
      } else {
        sight = false;
      }
      break;
    case kChangeMoved:
      // The old cell is cleared before the new one is marked. In the other order, a move that ends
      // on the same cell would wipe the army bit just set.
      if (hadCell) LeaveCell(w, oldCell);
      if (u.OnMap()) w.map.flags[u.CellIndex()] |= static_cast<uint8_t>(ArmyBit(u.army) | kFlagRedraw);
      w.game.gameFlags |= kPlaySightChanged;
      break;
    case kChangeRemoved:
      // Also a carried unit goes: its carrier lets it go as on the other
      // machine. A unit already gone stays as it is (its old cell may have
      // a new occupant).
      if (u.members != 0) DestroyUnit(w, m.unit);
      sight = false;
      break;
  }
  // This goes by the army the slot held before the message. A slot that held army 0 gets no
  // recompute here, and a placement there relies on the sight-changed flag.
  if (sight && oldArmy != 0) RecomputeSight(w, oldArmy);
  if (m.unit == c.display.CommandPanelUnit()) w.game.gameFlags |= kPlayFocusActed;
  return true;
}

// Kind 23: the marked fields of the staged record, for a unit of the
// sender's army.
bool HandleUnitFields(FrameContext& c, const GameBuffer& b, bool check = false) {
  WorldState& w = c.world;
  const uint8_t unit = b.payload[0];
  UnitRecord& u = w.unit(unit);
  // Unlike a unit record, this has no exception for the world runner: the unit must exist and
  // belong to the sender's army.
  if (u.members == 0 || u.army != c.from.senderArmy) return Refuse(c, FrameFault::Army);
  StagedUnitChanges s;
  // The mask comes low byte first: bytes 0x34 and 0x12 give 0x1234. The staged record follows from
  // byte 3.
  s.mask = static_cast<uint16_t>(b.payload[1] | b.payload[2] << 8);
  std::memcpy(&s.staged, b.payload + 3, kUnitBytes);
  UnitRecord next = u;
  // Fields outside the mask keep their live values, and the merged record is validated as a whole,
  // since a marked field may not fit the unmarked ones.
  CopyStagedFields(s, next);
  if (ValidateUnitRecord(next, w.weaponCount) != RecordFault::None) return Refuse(c, FrameFault::Record);
  if (check) return true;
  u = next;
  if (unit == c.display.CommandPanelUnit()) w.game.gameFlags |= kPlayFocusActed;
  return true;
}

// The first payload byte chooses the target: 0 is the game file header, which is dropped when the
// context has none, and other values are the army number.
void HandleArmyData(FrameContext& c, const GameBuffer& b) {
  if (b.payload[0] == 0) {
    if (c.header) std::memcpy(static_cast<void*>(c.header), b.payload + 1, sizeof(GameFileHeader));
    return;
  }
  const int army = b.payload[0];
  ArmyRecord* a = c.engine.Army(army);
  std::memcpy(static_cast<void*>(a), b.payload + 1, sizeof(ArmyRecord));
  // The world keeps its own copy of the army's status, which must follow the record.
  c.world.game.armyStatus[army] = a->status;
  if (army == c.world.OwnArmy()) c.display.RedrawResourcePanel();
}

// The range test comes first because a fight record may carry a number that is no unit. Army 0 is
// excluded so that an empty slot does not count as an own unit.
bool OwnFight(const WorldState& w, int unit) {
  return unit < kUnitCount && w.unit(unit).army != 0 && w.unit(unit).army == w.OwnArmy();
}

void HandleCombat(FrameContext& c, const GameBuffer& b) {
  WorldState& w = c.world;
  std::memcpy(static_cast<void*>(&c.engine.combat), b.payload, kCombatLength);
  const CombatRecord& r = c.engine.combat;
  // The battle is passed to the display even when it is not to be shown; the flag tells it which
  // case it is.
  const bool shown = (w.settings->displayOptions & kDisplayOtherBattles) || OwnFight(w, r.attacker) ||
                     OwnFight(w, r.defender);
  c.display.ShowBattle(r, shown, (w.settings->displayOptions & kDisplaySimpleBattles) != 0);
}

void HandleAreaFire(FrameContext& c, const GameBuffer& b) {
  WorldState& w = c.world;
  std::memcpy(static_cast<void*>(&c.engine.areaFire), b.payload, kAreaFireLength);
  const AreaFireRecord& r = c.engine.areaFire;
  bool shown = (w.settings->displayOptions & kDisplayOtherBattles) || OwnFight(w, r.attacker);
  // One own unit among the targets is enough to show the fire, even when the attacker is foreign.
  for (const AreaFireTarget& t : r.targets) shown = shown || OwnFight(w, t.unit);
  c.display.ShowAreaFire(r, shown, (w.settings->displayOptions & kDisplaySimpleBattles) != 0);
}

void HandleCellChange(FrameContext& c, const GameBuffer& b) {
  WorldState& w = c.world;
  const int x = b.payload[0], y = b.payload[1];
  const uint8_t code = b.payload[2];
  const int cell = CellIndex(x, y);
  uint8_t& t = w.map.terrain[cell];
  // Road and composed bits stay from the old terrain, and the rest is replaced by the new code.
  t = static_cast<uint8_t>((t & (kTerrainRoad | kTerrainComposed)) | code);
  w.map.flags[cell] |= kFlagRedraw;
  w.game.gameFlags |= kPlaySightChanged;
  const int city = FindCity(w.cities, x, y);
  if (city >= 0) {
    CityEntry& e = w.cities.entries[city];
    // A capture pays the city's stock out once, on the machine that runs
    // the world: the stock is spent here as well.
    const int owner = CityOwnerOfCode(code);
    if (owner != 0 && owner != CityOwnerOfCode(e.code)) e.stock = 0;
    // Stored last, because the capture test above compares the new owner with the one in the old
    // code.
    e.code = code;
  }
}

void HandleClock(FrameContext& c, const GameBuffer& b) {
  GameClock& k = *c.engine.clock;
  // Low byte first: bytes 44 and 1 give 300 hours.
  k.elapsedHours = static_cast<uint16_t>(b.payload[0] | b.payload[1] << 8);
  k.minute = b.payload[2];
  k.hourOfDay = b.payload[3];
  // Day and night switch only on a message for the exact hour; at any other time, one minute past
  // included, the night flag stays as it was.
  if (k.minute == 0 && (k.hourOfDay == kDayStartHour || k.hourOfDay == kNightStartHour)) {
    c.world.game.night = k.hourOfDay == kNightStartHour;
    RefreshDayNightView(c.world);
    c.display.ApplyDayNight(c.world.game.night);
  }
  c.display.DrawClockPanel();
}

void HandleNews(FrameContext& c, const GameBuffer& b) {
  NewsEvent ev;
  std::memcpy(&ev, b.payload, sizeof ev);
  // Without a log there is no index to show, so the event is dropped.
  if (!c.newsLog) return;
  c.display.PopUpNews(StoreNewsEvent(c.newsLog, ev));
}

// Runs down the waits of living units by one step. A counter at 0 stays there, since an unsigned
// one would wrap to its highest value.
void HandleCountdowns(WorldState& w) {
  for (UnitRecord& u : w.units.units) {
    if (u.members == 0) continue;
    for (uint8_t& r : u.reload)
      if (r > 0) --r;
    if (u.actionWait > 0) --u.actionWait;
    if (u.moveWait > 0) --u.moveWait;
    if (u.decideWait > 0) --u.decideWait;
  }
}

void HandleMinuteFuel(WorldState& w) {
  for (UnitRecord& u : w.units.units) {
    // Only living airborne units with one of the two low move bits set burn fuel here.
    if (u.members == 0 || (u.moveBits & 3) == 0 || !(u.unitFlags & kUnitAirborne)) continue;
    if (u.fuel > 0) u.fuel = static_cast<uint16_t>(u.fuel - 1);
  }
}

void HandleTargetMoved(WorldState& w, const GameBuffer& b) {
  // Targets and destinations hold unit references, so the plain unit number is converted before
  // comparing.
  const uint8_t ref = UnitRefOf(b.payload[0]);
  const uint8_t x = b.payload[1], y = b.payload[2];
  for (UnitRecord& o : w.units.units) {
    if (o.members == 0 || (o.target == 0 && o.destUnit == 0)) continue;
    // The followers plan again, as on the machine that moved the unit.
    if (o.target == ref) {
      o.targetX = x;
      o.targetY = y;
      o.RouteSteps[0] = kOffMap;
    }
    // Tested apart from the target, because one unit can both aim at and head for the moved unit.
    if (o.destUnit == ref) {
      o.destX = x;
      o.destY = y;
      o.RouteSteps[0] = kOffMap;
    }
  }
}

void HandleTargetGone(WorldState& w, const GameBuffer& b) {
  const uint8_t ref = UnitRefOf(b.payload[0]);
  for (UnitRecord& o : w.units.units) {
    if (o.members == 0 || (o.target == 0 && o.destUnit == 0)) continue;
    // The reference and its coordinates are cleared together, so that no stale position outlives
    // the target.
    if (o.target == ref) o.target = o.targetX = o.targetY = kRefNothing;
    if (o.destUnit == ref) o.destUnit = o.destX = o.destY = kRefNothing;
  }
}

// The handler of a validated message; false when the live tables refuse it.
bool Apply(FrameContext& c, const GameBuffer& b) {
  WorldState& w = c.world;
  switch (b.kind) {
    case kMsgGameOver:
      // The first result that is not 0 is kept, so a repeated message shows the same outcome
      // without judging again. While it is 0, no end is shown.
      if (c.state.gameOverResult == 0) c.state.gameOverResult = c.display.EvaluateVictory();
      if (c.state.gameOverResult != 0) c.display.GameOver(c.state.gameOverResult);
      return true;
    case kMsgAborted:
      c.display.PartnerAborted();
      return true;
    case kMsgLinkEnded:
      c.display.PartnerEndedLink();
      return true;
    case kMsgSaving:
      c.display.PartnerSaving();
      return true;
    case kMsgHold:
      w.game.gameFlags |= kPartnerHolds;
      return true;
    case kMsgRelease:
      w.game.gameFlags &= static_cast<uint8_t>(~kPartnerHolds);
      return true;
    case kMsgArmyData:
      HandleArmyData(c, b);
      return true;
    case kMsgUnitRecord:
      return HandleUnitRecord(c, b);
    case kMsgCombat:
      HandleCombat(c, b);
      return true;
    case kMsgAreaFire:
      HandleAreaFire(c, b);
      return true;
    case kMsgCellChange:
      HandleCellChange(c, b);
      return true;
    case kMsgClock:
      HandleClock(c, b);
      return true;
    case kMsgChat:
      AddChatLine(c.state.chatLog, kChatReceivedMark, b.payload, b.length);
      // Points at the text of the log's last line, past its mark byte: with 10 lines of 50 bytes
      // this is 500 - 50 + 1 = 451.
      c.display.ShowChat(c.state.chatLog + kChatLogUsedBytes - kChatLineBytes + 1);
      return true;
    case kMsgNews:
      HandleNews(c, b);
      return true;
    case kMsgCountdowns:
      HandleCountdowns(w);
      return true;
    case kMsgMinuteFuel:
      HandleMinuteFuel(w);
      return true;
    case kMsgTargetMoved:
      HandleTargetMoved(w, b);
      return true;
    case kMsgTargetGone:
      HandleTargetGone(w, b);
      return true;
    case kMsgUnitFields:
      return HandleUnitFields(c, b);
    default:  // 1, 2, 7, 18, 24: only the waits that expect them read them
      return true;
  }
}

}  // namespace

// The mirror, the chat log and the queued orders stay, unlike in ResetFrameHandlers.
void ResetGameOverResult(FrameHandlerState& s) { s.gameOverResult = 0; }

void ResetFrameHandlers(FrameHandlerState& s) {
  s.dispatchCount = 0;
  s.gameOverResult = 0;
  // Deltas of a new game must not be resolved against copies from the previous one.
  s.mirror.Clear();
  s.pendingOrders.clear();
  std::memset(s.chatLog, 0, sizeof s.chatLog);
  s.refused = 0;
  s.lastFault = FrameFault::None;
}

int DispatchGameMessage(FrameContext& c, const GameBuffer& b) {
  if (const FrameFault f = ValidateGameMessage(b, c.from, c.world.weaponCount); f != FrameFault::None) {
    Refuse(c, f);
    return -1;
  }
  // An order the tables would not take now is refused before anything
  // runs (the elimination check included); a queued one is checked again
  // when it is applied.
  if (IsOrder(b.kind)) {
    const bool ok = b.kind == kMsgUnitFields ? HandleUnitFields(c, b, true) : HandleUnitRecord(c, b, true);
    if (!ok) return -1;
  }
  // Only the machine that runs the world queues, and only orders from a partner that does not;
  // other messages are applied at once.
  const bool queued = c.runsWorld && !c.from.fromWorldRunner && IsOrder(b.kind);
  // Runs on the first accepted message and then on every tenth (counts 0, 10, 20). Messages
  // refused above are not counted.
  if (c.state.dispatchCount++ % 10 == 0) CheckArmiesEliminated(c.world, c.engine);
  if (queued) {
    c.state.pendingOrders.push_back(b);
    return b.kind;
  }
  const bool ok = Apply(c, b);
  if (c.world.game.gameFlags & kPlaySightChanged) UpdateEnemyDetection(c.world);
  return ok ? b.kind : -1;
}

void ApplyPendingOrders(FrameContext& c) {
  bool any = false;
  while (!c.state.pendingOrders.empty()) {
    // Copied before the pop, which destroys the queue's element.
    const GameBuffer b = c.state.pendingOrders.front();
    c.state.pendingOrders.pop_front();
    // The unit as it now stands goes back to the partner, so that both
    // machines go on from the same record.
    if (Apply(c, b) && b.kind == kMsgUnitFields && c.world.ReportsChanges())
      c.engine.services->Report(EngineChange::UnitRecord, b.payload[0], kUnitChanged);
    // Set for a refused order too; it only means that the queue was not empty.
    any = true;
  }
  // Detection runs once after the whole queue, not after each order.
  if (any && (c.world.game.gameFlags & kPlaySightChanged)) UpdateEnemyDetection(c.world);
}

void CheckArmiesEliminated(WorldState& w, EngineState& e) {
  // Indexed by army number from 1; place 0 stays unused.
  int hq[kArmyCount + 1] = {};
  for (const UnitRecord& u : w.units.units)
    if (u.members != 0 && u.typeIndex == kHeadquartersType && u.army >= 1 && u.army <= kArmyCount) ++hq[u.army];
  for (int a = 1; a <= kArmyCount; ++a) {
    ArmyRecord* r = e.Army(a);
    // An army that has already left is skipped, so its removal happens once.
    if (r->status != kArmyActive || hq[a] != 0) continue;
    r->status = 2;
    w.game.armyStatus[a] = 2;
    for (UnitRecord& u : w.units.units) {
      if (u.members == 0 || u.army != a) continue;
      u.members = 0;
      u.army = 0;
      if (u.OnMap()) LeaveCell(w, u.CellIndex());
    }
    // Done after the loop has taken all the army's units, so the sighting is recomputed with none
    // of them left.
    RecomputeSight(w, a);
    w.game.gameFlags |= kPlaySightChanged;
  }
}

}  // namespace dz::link
