// Small worlds for the game-file tests: live tables, a catalogue of unit
// types and weapons in memory, a fixed clock and a scripted generator.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corps/gamefile_load.h"
#include "corps/gamefile_tables.h"
#include "corps/save.h"
#include "support/scripted_services.h"

namespace dz::testing {

struct CorpsWorld {
  std::unique_ptr<GameFileStorage> live = std::make_unique<GameFileStorage>();
  UnitTypeTable types{};
  std::map<int, WeaponRecord> weapons;
  GameFileContext ctx;
  dz::test::ScriptedFileServices services;
  uint16_t weaponCount = 20;
  std::vector<int> messages;
  std::vector<std::pair<int, int>> stopBoxes;
  int rolls = 0;

  CorpsWorld() {
    ctx.live = live->Bind();
    ctx.services = &services;
    ctx.unitTypes = &types;
    ctx.weaponCount = &weaponCount;
    services.showMessage = [this](int id) { messages.push_back(id); };
    services.showStopBox = [this](int id, int arg) { stopBoxes.emplace_back(id, arg); };
    services.loadWeapon = [this](int id, WeaponRecord& out) {
      auto it = weapons.find(id);
      if (it == weapons.end()) return false;
      out = it->second;
      return true;
    };
    services.random = [this]() { return 7 + 30 * (rolls++); };  // always 7 mod 30
    services.localTime = [](uint8_t out[6]) {
      const uint8_t t[6] = {26, 12, 19, 14, 35, 42};
      std::memcpy(out, t, 6);
    };
    // Type 3: a ground class ('D','g'); type 5: an aircraft ('D','Q').
    for (auto& r : types.rows) r.classLetter = '-';
    types.rows[3].classLetter = 'D';
    types.rows[3].secondLetter = 'g';
    types.rows[3].moveBits = 0x04;
    types.rows[3].modeBits = 0x13;  // supply 1+2, combat 1
    types.rows[5].classLetter = 'D';
    types.rows[5].secondLetter = 'Q';
    types.rows[5].moveBits = 0x01;
    types.rows[5].modeBits = 0x88;  // capture 1+2
    for (int id = 1; id <= 20; ++id) {
      WeaponRecord w{};
      w.typeIndex = static_cast<uint8_t>(id % 2 ? 3 : 5);
      w.members = 10;
      w.memberStrength = static_cast<uint8_t>(id + 20);
      w.sightDay = 3;
      w.sightNight = 1;
      w.transformId = static_cast<uint16_t>(id == 4 ? 5 : 0);
      for (int p = 0; p < 4; ++p) {
        w.packs[p].fuel = static_cast<uint16_t>(100 * (p + 1) + id);
        for (int j = 0; j < 5; ++j) w.packs[p].ammo[j] = static_cast<uint8_t>(10 * (p + 1) + j);
      }
      w.slotFlags[4] = kSlotAmmoUncounted;
      weapons[id] = w;
    }
    SetCorps("TESTCORPS", 7);
  }

  void SetCorps(const char* name, uint8_t stampSeed) {
    std::memset(live->corps.corpsName, 0, 16);
    std::memcpy(live->corps.corpsName, name, std::strlen(name));
    for (int i = 0; i < 6; ++i) live->corps.creationStamp[i] = static_cast<uint8_t>(stampSeed + i);
  }
  void SetArmy(int army, uint8_t status, uint8_t commander, uint8_t ally) {
    uint8_t* r = live->armies + (army - 1) * kArmyRecordBytes;
    std::snprintf(reinterpret_cast<char*>(r), 17, "ARMY%d", army);
    r[kArmyStatusByte] = status;
    r[kArmyCommanderByte] = commander;
    r[kArmyAllyByte] = ally;
  }
  UnitRecord& Unit(int i) { return live->units.units[i]; }
  // A unit in use on the map (or at x = 255 off it).
  UnitRecord& PlaceUnit(int i, int weapon, uint8_t x, uint8_t y) {
    UnitRecord& u = Unit(i);
    std::memset(&u, 0, sizeof u);
    u.army = static_cast<uint8_t>(i / 50 + 1);
    u.weaponId = static_cast<uint16_t>(weapon);
    u.typeIndex = static_cast<uint8_t>(weapon % 2 ? 3 : 5);
    u.members = 10;
    u.x = x;
    u.y = y;
    u.target = 255;
    u.destUnit = 255;
    return u;
  }
  // Makes the live header a standalone game of the live corps as record 1.
  void MakeGame(int ownArmy) {
    GameFileHeader& h = live->header;
    std::memcpy(h.magic, kSaveMagic, 8);
    std::memcpy(h.mapName, "MAPNAME", 7);
    std::memcpy(h.player[0].corpsName, live->corps.corpsName, 16);
    std::memcpy(h.player[0].corpsStamp, live->corps.creationStamp, 6);
    h.player[0].army = static_cast<uint8_t>(ownArmy);
    SettingsRecord(live->settings).ownArmy = static_cast<uint8_t>(ownArmy);
    live->side.localRecordNumber = 1;
    h.startStamp[0] = 19;
    h.startStamp[1] = 9;
    std::memcpy(live->corps.sortieStamp, h.startStamp, 4);
    std::memcpy(live->corps.sortieMapName, h.mapName, 16);
    live->corps.sortieArmy = static_cast<uint8_t>(ownArmy);
  }
  // A varied, valid world in the live tables.
  void FillGame() {
    for (int a = 1; a <= 4; ++a) SetArmy(a, 1, a == 1 ? 1 : 0, a == 1 ? 2 : 0);
    MakeGame(1);
    for (int i = 0; i < kMapCells; ++i) {
      live->map.terrain[i] = static_cast<uint8_t>((i / 7) % 20);
      live->map.flags[i] = static_cast<uint8_t>(i % 3 == 0 ? kFlagFog : 0);
      live->map.sight[i] = static_cast<uint8_t>(i % 5);
    }
    live->map.terrain[100] = CityCode(1, 0);
    live->map.terrain[2000] = CityCode(0, 3);
    BuildFacilityList(live->cities, live->map);
    for (int i : {0, 1, 2, 50, 51, 120, 199}) {
      UnitRecord& u = PlaceUnit(i, 1 + i % 20, static_cast<uint8_t>(i % 64), static_cast<uint8_t>(i % 61));
      u.fuel = static_cast<uint16_t>(1000 + i);
      u.seenBy = 0x01;
      std::snprintf(reinterpret_cast<char*>(u.name), 16, "unit%d", i);
    }
    PlaceUnit(3, 2, 255, 255).carrier = 1;
    Unit(0).cargo[0] = 4;  // unit 3 carried by unit 0
    // Unit 5 rides in unit 0 too, with its carrier byte left 0 as the unit
    // set-up leaves it for ground units.
    PlaceUnit(5, 1, 255, 255);
    Unit(0).cargo[1] = 6;
    // The army bits of the flag layer: those of the units on the map.
    for (const UnitRecord& u : live->units.units)
      if (u.members != 0 && u.OnMap()) live->map.flags[u.CellIndex()] |= ArmyBit(u.army);
    for (int i = 0; i < 200; ++i) live->actionQueue[i] = static_cast<uint8_t>(i < 5 ? i : 255);
    live->queueFlags[0] = 0x80;
    for (int e = 0; e < 20; ++e) {
      uint8_t* ev = live->newsLog + e * kNewsEventBytes;
      ev[0] = static_cast<uint8_t>(1 + e % 13);
      ev[6] = static_cast<uint8_t>(e);
      ev[10] = 255;
    }
    std::memcpy(live->chatLog, "hello", 5);
    live->header.clock.elapsedHours = 300;
    live->header.clock.minute = 12;
    live->header.clock.queuePos = 4;
    live->header.clock.hourOfDay = 11;
  }
};

// A fresh temporary folder, removed with its files at the end.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string File(const std::string& name) const { return path + name; }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::vector<uint8_t> Read(const std::string& name) const;
  std::vector<std::string> List() const;
};

// The save screen's order: stamp the live header, then write the slot.
inline int StampAndSave(GameFileContext& ctx, const std::string& dir, int number,
                        GameFileSystem& fs = DefaultGameFileSystem()) {
  StampSaveHeader(ctx);
  return WriteGameSaveSlot(ctx, dir, number, fs);
}

// A raw map file image built from a world's live tables.
std::vector<uint8_t> BuildMapFile(const CorpsWorld& w, bool codedUnits, bool withUnits = true);

}  // namespace dz::testing
