/*
 * Lets a load work on a private set of tables: CopyFrom fills the storage from the live ones, Bind
 * gives pointers into it, and CopyTo writes the whole set back. Neither copy tests a pointer for
 * null or checks a record, so checking must come before CopyTo. The clock reader shares no state
 * with them.
 */
#include "corps/gamefile_tables.h"

#include <ctime>

namespace dz {

// The pointers lead into this object, so they are valid only while it exists.
GameFileTables GameFileStorage::Bind() {
  GameFileTables t;
  t.header = &header;
  t.armies = armies;
  t.map = &map;
  t.zones = &zones;
  t.units = &units;
  t.cities = &cities;
  t.actionQueue = actionQueue;
  t.queueFlags = queueFlags;
  t.newsLog = newsLog;
  t.chatLog = chatLog;
  t.corps = &corps;
  t.settings = settings;
  t.side = &side;
  return t;
}

void GameFileStorage::CopyFrom(const GameFileTables& t) {
  header = *t.header;
  // Sized by the member array, since sizeof t.armies would give just a pointer's size.
  std::memcpy(armies, t.armies, sizeof armies);
  map = *t.map;
  zones = *t.zones;
  units = *t.units;
  cities = *t.cities;
  std::memcpy(actionQueue, t.actionQueue, sizeof actionQueue);
  std::memcpy(queueFlags, t.queueFlags, sizeof queueFlags);
  std::memcpy(newsLog, t.newsLog, sizeof newsLog);
  std::memcpy(chatLog, t.chatLog, sizeof chatLog);
  corps = *t.corps;
  std::memcpy(settings, t.settings, sizeof settings);
  side = *t.side;
}

void GameFileStorage::CopyTo(const GameFileTables& t) const {
  *t.header = header;
  std::memcpy(t.armies, armies, sizeof armies);
  *t.map = map;
  *t.zones = zones;
  *t.units = units;
  *t.cities = cities;
  std::memcpy(t.actionQueue, actionQueue, sizeof actionQueue);
  std::memcpy(t.queueFlags, queueFlags, sizeof queueFlags);
  std::memcpy(t.newsLog, newsLog, sizeof newsLog);
  std::memcpy(t.chatLog, chatLog, sizeof chatLog);
  *t.corps = corps;
  std::memcpy(t.settings, settings, sizeof settings);
  *t.side = side;
}

void SystemLocalTime(uint8_t out[6]) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_year counts from 1900: 2024 is held as 124 and gives 24.
  out[0] = static_cast<uint8_t>(tm.tm_year % 100);
  out[1] = static_cast<uint8_t>(tm.tm_mon + 1);
  out[2] = static_cast<uint8_t>(tm.tm_mday);
  out[3] = static_cast<uint8_t>(tm.tm_hour);
  out[4] = static_cast<uint8_t>(tm.tm_min);
  out[5] = static_cast<uint8_t>(tm.tm_sec);
}

}  // namespace dz
