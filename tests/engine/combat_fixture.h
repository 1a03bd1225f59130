// A small world for fights: the steps fixture's plains and armies with the
// combat rules installed, a catalogue that reaches the launched weapons
// (ids 380 to 384), unit types with target classes, a scripted generator
// and services that record what the fights show, send and post.
#pragma once

#include <string>
#include <vector>

#include "engine/combat.h"
#include "engine/steps_fixture.h"
#include "platform/random.h"

namespace dz::test {

enum : int { kGunType = 2, kSupportType = 3, kMissileType = 40, kAreaMissileType = 41 };
enum : int { kGunWeapon = 5, kSupportWeapon = 6, kMissileWeapon = 380, kCatalogueSize = 384 };
constexpr uint8_t kGroundMove = 0x04;  // inside both area masks (12, 14)

struct CombatRecorder final : EngineServices {
  std::vector<std::pair<EngineChange, int>> reports;
  std::vector<int> reportDetails;
  std::vector<NewsEvent> news;
  std::vector<CombatRecord> shown, sent;
  std::vector<AreaFireRecord> areaShown, areaSent;
  std::vector<std::string> sounds;
  int postponed = 0;
  void Report(EngineChange c, int value, int detail) override {
    reports.emplace_back(c, value);
    reportDetails.push_back(detail);
  }
  void PostNewsEvent(const NewsEvent& ev, bool) override { news.push_back(ev); }
  int Count(EngineChange c, int value) const {
    int n = 0;
    for (auto& r : reports) n += r.first == c && r.second == value;
    return n;
  }
  void PostponeTick(int polls) override { postponed += polls; }
  void PlaySoundEffect(const char* name) override { sounds.emplace_back(name); }
  void ShowBattle(const CombatRecord& r, bool) override { shown.push_back(r); }
  void ShowAreaFire(const AreaFireRecord& r, bool) override { areaShown.push_back(r); }
  void SendBattle(const CombatRecord& r) override { sent.push_back(r); }
  void SendAreaFire(const AreaFireRecord& r) override { areaSent.push_back(r); }
};

struct CombatFixture : StepsFixture {
  CombatDecisions combat;
  CombatRecorder rec;
  ScriptedRandom rng;

  CombatFixture() {
    engine->decisions = &combat;
    engine->services = &rec;
    SetGameRng(&rng);
    weapons.resize(kCatalogueSize);
    UnitTypeRecord* types = world->unitTypes.rows;
    types[kTankType].targetClass = 1;
    types[kTankType].moveBits = kGroundMove;
    types[kGunType].targetClass = 2;  // takes terrain defence
    types[kSupportType].targetClass = 1;
    types[kSupportType].abilityFlags = kTypeSupportFire;
    types[kMissileType].classLetter = 'm';
    types[kMissileType].targetClass = 5;
    types[kMissileType].moveBits = 0x01;
    types[kAreaMissileType] = types[kMissileType];
    types[kAreaMissileType].secondLetter = 'g';

    // The tank: slot 0 a gun (class 1: 50, hex 30, power 5, 2 shots, range
    // 3, reload 4); slot 1 a guided weapon (class 1: 40, power 10, 1 shot).
    WeaponRecord& tank = weapons[kTankWeapon - 1];
    tank.attack[0][1] = 50;
    tank.attack[0][kClassEmptyHex] = 30;
    tank.power[0] = 5;
    tank.shots[0] = 2;
    tank.range[0] = 3;
    tank.reloadTime[0] = 4;
    tank.slotKind[0] = 0;
    tank.attack[1][1] = 40;
    tank.power[1] = 10;
    tank.shots[1] = 1;
    tank.range[1] = 2;
    tank.reloadTime[1] = 6;
    tank.slotKind[1] = 1;
    weapons[kTankAltWeapon - 1] = tank;
    weapons[kTankAltWeapon - 1].transformId = kTankWeapon;

    WeaponRecord gun = tank;
    gun.typeIndex = kGunType;
    gun.transformId = 0;
    weapons[kGunWeapon - 1] = gun;
    WeaponRecord support = tank;
    support.typeIndex = kSupportType;
    support.transformId = 0;
    support.packs[0].ecm = 50;
    weapons[kSupportWeapon - 1] = support;

    // Launched weapons: 380 to 384, one member of strength 10 each.
    for (int id = 380; id <= 384; ++id) {
      WeaponRecord m = BlankWeapon(static_cast<uint8_t>(id - 370));
      m.typeIndex = kMissileType;
      m.members = 8;
      m.memberStrength = 10;
      m.minutesPerHex = 2;
      m.sightDay = 2;
      weapons[id - 1] = m;
    }
    Reinstall();
  }
  ~CombatFixture() { SetGameRng(nullptr); }

  void Reinstall() {
    files.files["UNIT.RQA"] = WeaponFile(weapons);
    world->weaponCount = static_cast<uint16_t>(weapons.size());
    world->cache.Clear();
    ResetWeaponSlots(*world);
  }
  // A unit ready to fight: its type's move bits, no reload time.
  UnitRecord& Fighter(int index, int army, int x, int y, int weapon = kTankWeapon) {
    UnitRecord& u = Place(index, army, x, y, weapon);
    u.moveBits = static_cast<uint8_t>(world->unitTypes.rows[u.typeIndex].moveBits);
    return u;
  }
  // Rolls: a hit (0) or a miss (100) of random(101), and a damage roll
  // giving d of random(power) + 1 (d - 1).
  void Hit(int damageRoll) {
    rng.Push(0);
    rng.Push(damageRoll);
  }
  void Miss() { rng.Push(100); }
  // The tank's slot 2 becomes area fire of kind 19 (class 1: 20, class 6:
  // 10, power 4, one shot, range 5, reload 8).
  static constexpr int kAreaFireSlot = 2;
  void GiveTankAreaFire() {
    WeaponRecord& t = weapons[kTankWeapon - 1];
    t.slotKind[kAreaFireSlot] = 19;
    t.attack[kAreaFireSlot][1] = 20;
    t.attack[kAreaFireSlot][kClassEmptyHex] = 10;
    t.power[kAreaFireSlot] = 4;
    t.shots[kAreaFireSlot] = 1;
    t.range[kAreaFireSlot] = 5;
    t.reloadTime[kAreaFireSlot] = 8;
    Reinstall();
  }
};

}  // namespace dz::test
