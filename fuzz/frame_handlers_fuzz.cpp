// In-game messages from a hostile partner applied to a small world: any
// frames, from either kind of machine, go through DispatchGameMessage (and
// the queued orders through ApplyPendingOrders) without reading or writing
// outside the tables; a refused frame changes nothing; every unit record
// stays one that passes its check, the clock a time of day and the news log
// a log of valid events without gaps.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "corps/gamefile_validate.h"
#include "engine/engine_state.h"
#include "engine/game_clock.h"
#include "link/play/frame_handlers.h"
#include "world/validate.h"
#include "world/world_state.h"

namespace {

using namespace dz;
using namespace dz::link;

struct Tables {
  std::unique_ptr<WorldState> w = std::make_unique<WorldState>();
  std::unique_ptr<EngineState> e = std::make_unique<EngineState>();
  UnitTable units{};
  MapGrid map{};
  CityTable cities{};
  ArmyRecord armies[kArmyRecordCount]{};
  NewsEvent news[kNewsLogEntries]{};
  NewsEvent newsAtStart[kNewsLogEntries]{};

  Tables() {
    w->settings->linkMode = 1;
    w->OwnArmy() = 1;
    w->PeerArmy() = 2;
    w->game.reportChanges = false;
    for (int i = 0; i < 6; ++i) {
      const int slot = i < 3 ? i : 50 + i;
      UnitRecord& u = w->unit(slot);
      u.army = static_cast<uint8_t>(i < 3 ? 1 : 2);
      u.members = 4;
      u.typeIndex = static_cast<uint8_t>(i % 3 == 0 ? kHeadquartersType : 3);
      u.weaponId = 1;
      u.x = static_cast<uint8_t>(5 + 3 * i);
      u.y = 7;
      u.fuel = 20;
      u.moveBits = 1;
      u.unitFlags = kUnitAirborne;
      u.target = u.targetX = u.targetY = 255;
      u.destUnit = u.destX = u.destY = 255;
      w->map.flags[u.CellIndex()] |= ArmyBit(u.army);
    }
    // A news log two entries short of full, so that the frames also fill it.
    for (int i = 0; i < kNewsLogEntries - 2; ++i)
      newsAtStart[i] = NewsEvent{3, {}, 0, 5, 7, static_cast<uint8_t>(i % kUnitCount), 3, 0, 0, 255, 0, 0, 0};
    w->cities.entries[0] = CityEntry{40, 5, 7, 10};
    w->map.terrain[CellIndex(5, 7)] = 40;
    e->Army(1)->status = kArmyActive;
    e->Army(2)->status = kArmyActive;
    units = w->units;
    map = w->map;
    cities = w->cities;
    std::memcpy(static_cast<void*>(armies), e->armies, sizeof armies);
  }
  void Restore() {
    w->units = units;
    w->map = map;
    w->cities = cities;
    std::memcpy(static_cast<void*>(e->armies), armies, sizeof armies);
    std::memcpy(static_cast<void*>(news), newsAtStart, sizeof news);
    *e->clock = GameClock{};
    w->game.night = false;
  }
  // Everything a refused frame must leave as it was.
  std::vector<uint8_t> Snapshot(const FrameHandlerState& s) const {
    std::vector<uint8_t> v;
    auto add = [&v](const void* p, size_t n) {
      const auto* b = static_cast<const uint8_t*>(p);
      v.insert(v.end(), b, b + n);
    };
    add(&w->units, sizeof w->units);
    add(&w->map, sizeof w->map);
    add(&w->cities, sizeof w->cities);
    add(e->armies, sizeof(ArmyRecord) * kArmyRecordCount);
    add(e->clock, sizeof *e->clock);
    add(&e->combat, sizeof e->combat);
    add(&e->areaFire, sizeof e->areaFire);
    add(news, sizeof news);
    add(&w->game.night, sizeof w->game.night);
    add(w->game.armyStatus, sizeof w->game.armyStatus);
    add(&s.mirror, sizeof s.mirror);
    add(s.chatLog, sizeof s.chatLog);
    const size_t queued = s.pendingOrders.size();
    add(&queued, sizeof queued);
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Tables t;
  if (size < 1) return 0;
  t.Restore();
  FrameDisplay display;
  FrameHandlerState state;
  const bool fromMaster = data[0] & 1;
  FrameContext c{*t.w, *t.e, display, state, FrameOrigin{fromMaster, uint8_t(fromMaster ? 1 : 2), false},
                 !fromMaster, nullptr, t.news};
  const uint8_t* p = data + 1;
  size_t n = size - 1;
  // Frames of any kind and length: kind, length byte, payload.
  while (n >= 2) {
    GameBuffer b;
    b.kind = p[0];
    b.length = static_cast<uint16_t>(p[1] < n - 2 ? p[1] : n - 2);
    std::memcpy(b.payload, p + 2, b.length);
    // Kind 11 deltas and whole records want their own lengths: a length
    // byte of 255 stands for a whole record.
    if (p[1] == 255 && n - 2 >= kWholeUnitLength) b.length = kWholeUnitLength;
    std::memcpy(b.payload, p + 2, b.length);
    // A frame refused before the every-tenth-frame elimination check ran
    // changed nothing at all.
    const std::vector<uint8_t> before = t.Snapshot(state);
    const uint32_t counted = state.dispatchCount;
    if (DispatchGameMessage(c, b) < 0 && state.dispatchCount == counted && t.Snapshot(state) != before) std::abort();
    if (data[0] & 2) ApplyPendingOrders(c);
    p += 2 + b.length;
    n -= 2 + b.length;
  }
  ApplyPendingOrders(c);
  for (int i = 0; i < kUnitCount; ++i)
    if (ValidateUnitRecord(t.w->unit(i), 0) != RecordFault::None) std::abort();
  // The clock names a time of day; the news log has no gap and every
  // event in it passes its check.
  if (t.e->clock->minute >= 60 || t.e->clock->hourOfDay >= 24) std::abort();
  bool free = false;
  for (const NewsEvent& ev : t.news) {
    if (ev.kind == 0) free = true;
    else if (free || !IsValidNewsEvent(ev)) std::abort();
  }
  return 0;
}
