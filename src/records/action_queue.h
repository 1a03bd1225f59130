// ActionQueue: 200 bytes of unit indices (255 = an empty place) and 200 flag
// bytes beside it, place for place. Saved with games and handed from the
// preparation scene to the play scene.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace dz {

constexpr int kActionQueuePlaces = 200;
constexpr uint8_t kActionQueueEmpty = 255;

// Flag bits of a place.
enum ActionQueueFlag : uint8_t {
  kQueueDecide = 0x20,  // decideWait ran out or no countdown runs (decision step)
  kQueueMove = 0x40,    // moveWait ran out (move step)
  kQueueAction = 0x80,  // actionWait ran out (action step)
};

struct ActionQueue {
  uint8_t unit[kActionQueuePlaces];   // 0: unit index 0 to 199, or 255
  uint8_t flags[kActionQueuePlaces];  // 200: ActionQueueFlag bits
};
static_assert(std::is_standard_layout_v<ActionQueue> && std::is_trivially_copyable_v<ActionQueue>);
static_assert(sizeof(ActionQueue) == 400 && alignof(ActionQueue) == 1);
static_assert(offsetof(ActionQueue, unit) == 0);
static_assert(offsetof(ActionQueue, flags) == 200);

// Every place names a unit below units or is empty.
inline bool IsValidActionQueue(const uint8_t (&unit)[kActionQueuePlaces], int units = kActionQueuePlaces) {
  for (uint8_t u : unit)
    if (u >= units && u != kActionQueueEmpty) return false;
  return true;
}

}  // namespace dz
