// In-game messages from a hostile partner applied to a small world: any
// frames, from either kind of machine, go through DispatchGameMessage (and
// the queued orders through ApplyPendingOrders) without reading or writing
// outside the tables, and every unit record stays one that passes its
// check.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/engine_state.h"
#include "link/frame_handlers.h"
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
                 !fromMaster};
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
    DispatchGameMessage(c, b);
    if (data[0] & 2) ApplyPendingOrders(c);
    p += 2 + b.length;
    n -= 2 + b.length;
  }
  ApplyPendingOrders(c);
  for (int i = 0; i < kUnitCount; ++i)
    if (ValidateUnitRecord(t.w->unit(i), 0) != RecordFault::None) std::abort();
  return 0;
}
