// A small world for the engine's rules: empty plains, a few units placed
// by hand, four active armies, and services that record what the engine
// asks of the screens and the link.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_state.h"
#include "engine/game_clock.h"
#include "world/tables.h"
#include "world/world_state.h"

namespace dz::test {

constexpr int kFixturePlainCode = 1;
constexpr int kFixtureTankType = 0;
constexpr int kFixtureMissileType = 30;  // class letter 'm'

struct RecordingEngineServices : EngineServices {
  std::vector<std::pair<int, int>> portraits;  // (portrait, string id)
  std::vector<int> waits;
  std::vector<int> endCodes;
  std::vector<std::pair<EngineChange, int>> reports;
  int clockPanels = 0;
  int resourcePanels = 0;
  std::vector<bool> dayNight;
  std::vector<int> linkNotices;  // kinds of NotifyLinkArmies without counts
  bool ownArmyDone = false;      // OwnArmyDoneOnMaster
  int portraitCloses = 0;
  // The wait for the other machine: (shown, portraits shown before).
  std::vector<std::pair<bool, size_t>> finishWaits;
  void Report(EngineChange c, int value, int) override { reports.emplace_back(c, value); }
  void DrawClockPanel() override { ++clockPanels; }
  void RedrawResourcePanel() override { ++resourcePanels; }
  void ApplyDayNight(bool night) override { dayNight.push_back(night); }
  void ShowPortrait(int p, int id) override { portraits.emplace_back(p, id); }
  void WaitClickOrTimeout(int units) override { waits.push_back(units); }
  void EndGame(int code) override { endCodes.push_back(code); }
  bool OwnArmyDoneOnMaster() override { return ownArmyDone; }
  void ShowPartnerFinishWait(bool show) override { finishWaits.emplace_back(show, portraits.size()); }
  void ClosePortrait() override { ++portraitCloses; }
  void NotifyLinkArmies(const int* hq, int kind) override {
    if (!hq) linkNotices.push_back(kind);
  }
};

struct RecordingDecisions : EngineDecisions {
  int plans = 0;
  void PlanHour(WorldState&, EngineState&) override { ++plans; }
};

struct EngineFixture {
  std::unique_ptr<WorldState> world = std::make_unique<WorldState>();
  std::unique_ptr<EngineState> engine = std::make_unique<EngineState>();
  RecordingEngineServices services;
  RecordingDecisions decisions;

  WorldState& w() { return *world; }
  EngineState& e() { return *engine; }

  EngineFixture() {
    for (uint8_t& t : world->map.terrain) t = kFixturePlainCode;
    for (int i = 0; i < kUnitTypeCount; ++i) world->unitTypes.rows[i].classLetter = 'D';
    world->unitTypes.rows[kFixtureMissileType].classLetter = 'm';
    for (int a = 1; a <= kArmyCount; ++a) {
      engine->Army(a)->status = kArmyActive;
      world->game.armyStatus[a] = kArmyActive;
    }
    world->OwnArmy() = 1;
    engine->services = &services;
    engine->decisions = &decisions;
    for (int i = 0; i < kUnitCount; ++i) world->unit(i).x = world->unit(i).y = kOffMap;
  }

  // A unit with members of army at (x, y), every countdown running out at
  // the next minute unless given.
  UnitRecord& Place(int index, int army, int type, int x, int y) {
    UnitRecord& u = world->unit(index);
    u = UnitRecord{};
    u.army = static_cast<uint8_t>(army);
    u.members = 4;
    u.typeIndex = static_cast<uint8_t>(type);
    u.x = static_cast<uint8_t>(x);
    u.y = static_cast<uint8_t>(y);
    u.target = u.destUnit = kRefNothing;
    u.targetX = u.targetY = u.destX = u.destY = kRefNothing;
    for (uint8_t& r : u.RouteSteps) r = 255;
    if (OnMapXY(x, y)) world->map.flags[CellIndex(x, y)] |= ArmyBit(army);
    return u;
  }
  // Headquarters for each army n in armies at (10 n, 10 n), unit 50 (n - 1) + 45.
  void PlaceHeadquarters(std::initializer_list<int> armies) {
    for (int a : armies) Place(ArmyFirstUnit(a) + 45, a, kHeadquartersType, 10 * a, 10 * a);
  }

  // Serves units until the minute ends (the queue found empty) or the game
  // ends; the units served, in order.
  std::vector<int> RunMinute() {
    std::vector<int> served;
    const uint16_t hours = engine->clock->elapsedHours;
    const uint8_t minute = engine->clock->minute;
    for (int guard = 0; guard < 1000 && !engine->Ended(); ++guard) {
      const int u = ServeNextUnit(*world, *engine);
      if (u >= 0) served.push_back(u);
      if (engine->clock->minute != minute || engine->clock->elapsedHours != hours) break;
    }
    return served;
  }
  int ServeFirst() { return ServeNextUnit(*world, *engine); }
};

}  // namespace dz::test
