// NewsEvent: 14 bytes, stored as they are in saved games and in the link's
// news copies; the news log is 512 of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/le.h"

namespace dz {

struct NewsEvent {
  uint8_t kind;         // 0: news kind 1 to 13; 0 = free entry
  u16le hours;          // 1: elapsed game hours when posted
  uint8_t minute;       // 3: game minute when posted
  int8_t x;             // 4: column of the event's hex
  int8_t y;             // 5: row of the event's hex
  uint8_t unit;         // 6: index 0 to 199 of the unit the event is about
  uint8_t unitType;     // 7: that unit's type index when posted
  uint8_t valueA;       // 8: first value (an after-value)
  uint8_t valueB;       // 9: second value (a before-value or a code)
  uint8_t otherUnit;    // 10: index of the second unit; 255 = none
  uint8_t otherType;    // 11: its type index; 0 when there is none
  uint8_t otherValueA;  // 12
  uint8_t otherValueB;  // 13
};
static_assert(std::is_standard_layout_v<NewsEvent> && std::is_trivially_copyable_v<NewsEvent>);
static_assert(sizeof(NewsEvent) == 14 && alignof(NewsEvent) == 1);
static_assert(offsetof(NewsEvent, kind) == 0);
static_assert(offsetof(NewsEvent, hours) == 1);
static_assert(offsetof(NewsEvent, minute) == 3);
static_assert(offsetof(NewsEvent, x) == 4);
static_assert(offsetof(NewsEvent, y) == 5);
static_assert(offsetof(NewsEvent, unit) == 6);
static_assert(offsetof(NewsEvent, unitType) == 7);
static_assert(offsetof(NewsEvent, valueA) == 8);
static_assert(offsetof(NewsEvent, valueB) == 9);
static_assert(offsetof(NewsEvent, otherUnit) == 10);
static_assert(offsetof(NewsEvent, otherType) == 11);
static_assert(offsetof(NewsEvent, otherValueA) == 12);
static_assert(offsetof(NewsEvent, otherValueB) == 13);

constexpr int kNewsKindMax = 13;
constexpr int kNewsLogEvents = 512;
constexpr uint8_t kNewsNoUnit = 255;

struct NewsLogRecords {
  NewsEvent events[kNewsLogEvents];
};
static_assert(sizeof(NewsLogRecords) == 7168 && alignof(NewsLogRecords) == 1);

}  // namespace dz
