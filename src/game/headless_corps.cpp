// A corps played headless as the player's army: the preparation screen's
// steps (corps, map, country, deployment, start) and the result booking,
// each through the routine the screens use, with no screen in between.
#include <cstring>

#include "corps/corps_edit.h"
#include "corps/corps_result.h"
#include "engine/engine_state.h"
#include "engine/game_clock.h"
#include "game/game.h"
#include "game/headless.h"
#include "game/map_viewer_scene.h"
#include "game/play_scene.h"
#include "game/table_binding.h"
#include "platform/files.h"
#include "platform/random.h"
#include "records/game_settings.h"
#include "screens/setup_steps.h"
#include "shell/shell_state.h"
#include "world/sight.h"
#include "world/weapons.h"
#include "world/world_state.h"

namespace dz {

namespace {

constexpr uint8_t kAiCarrierBit = 32;

// The index is tested against kUnitTypeCount before the row is read, so a weapon with an
// out-of-range type is refused instead of indexing past the table. The headquarters purchase in
// BuyForSortie does not go through this filter.
bool BuyableForSortie(const WorldState& w, const WeaponRecord& rec) {
  if (rec.typeIndex >= kUnitTypeCount) return false;
  const UnitTypeRecord& t = w.unitTypes.rows[rec.typeIndex];
  return t.classLetter != 'D' && t.classLetter != 'm' && (t.aiBits & kAiCarrierBit) == 0;
}

// A record is in use only when both its weapon and its member count are non-zero. FirstEmptyRecord
// applies the exact opposite test, so change the two together or the unit cap and the free records
// stop agreeing.
int UsedRecords(const UserCorpsFile& f) {
  int n = 0;
  for (const UserUnitRecord& r : f.units) n += r.weaponId.get() != 0 && r.members != 0 ? 1 : 0;
  return n;
}

int FirstEmptyRecord(const UserCorpsFile& f) {
  for (int i = 0; i < kUserUnitCount; ++i)
    if (f.units[i].weaponId.get() == 0 || f.units[i].members == 0) return i;
  return -1;
}

// Buys weapon number into the first empty record when the purchase rules
// allow it and the funds above reserve cover it.
bool BuyOne(UserCorpsFile& f, const WorldState& w, int number, const WeaponRecord& rec, int32_t reserve) {
  // The reserve is held back here: with funds 500 and reserve 200, a price of 300 passes and 301
  // is refused. No empty record refuses the purchase too, and a refusal at this point leaves the
  // corps file unchanged.
  const int at = FirstEmptyRecord(f);
  if (at < 0 || PurchasePrice(rec) > f.header.funds.get() - reserve) return false;
  UserUnitRecord& r = f.units[at];
  // An empty record may still hold leftovers, because a zero in either weapon or members is enough
  // to count as empty. It is cleared before the purchase check sees it.
  r = UserUnitRecord{};
  // The check gets the full funds, not the part above the reserve, because the reserve was already
  // tested.
  if (CheckPurchase(r, number, rec, nullptr, w.unitTypes, f.header.funds.get()) != PurchaseCheck::kOk) return false;
  BuyIntoRecord(f.header, r, number, rec, w.unitTypes);
  return true;
}

// Only status and message are set; whatever the report has gathered so far, such as fundsBefore,
// stays in the result that is returned.
void Fail(HeadlessResult& res, int status, std::string message) {
  res.status = status;
  res.message = std::move(message);
}

// A fresh corps in slot file dir/USR_UNTn.RQA, as the user disk's creation
// makes it (the stamp is fixed, so runs repeat). An empty answer, or what
// went wrong.
std::string WriteNewCorps(const std::string& dataDir, const std::string& userDir, const HeadlessCorps& c,
                          const WorldState& w) {
  std::vector<uint8_t> catalogue;
  const std::string unitPath = FindFileNoCase(dataDir, "UNIT.RQA");
  if (unitPath.empty() || !ReadWholeFile(unitPath, catalogue, 1 << 20)) return "cannot read UNIT.RQA";
  // Only a type the creation screen would offer.
  bool offered = false;
  for (const WeaponTypeOffer& t : ReadWeaponTypeOffers(catalogue)) offered = offered || t.k == c.newCorpsType;
  if (!offered) return "the catalogue offers no weapon type " + std::to_string(c.newCorpsType);
  const uint8_t stamp[6] = {0, 1, 1, 0, 0, 0};
  UserCorpsHeader h;
  BuildNewCorpsHeader(h, "CORPS " + std::to_string(c.slot), "HEADLESS", stamp, false, false, catalogue,
                      c.newCorpsType);
  UserUnitRecord first;
  // A corps can be created without a first unit. BuildNewCorpsFile then gets a null pointer, not
  // the unfilled record.
  const bool hasFirst = MakeFirstUnit(h, catalogue, w.unitTypes, first);
  UserCorpsFile f;
  BuildNewCorpsFile(f, h, hasFirst ? &first : nullptr);
  if (!WriteCorpsFile(userDir, CorpsSlotFileName(c.slot), f)) return "cannot write " + userDir + CorpsSlotFileName(c.slot);
  return {};
}

}  // namespace

int BuyForSortie(UserCorpsFile& f, WorldState& w, int32_t reserve) {
  WeaponRecord rec{};
  // Repair and replenishment first: the units the corps has.
  for (UserUnitRecord& r : f.units) {
    // Damaged records are skipped before any change, since the SetUserUnitChecksum call at the end
    // of the pass would otherwise give bad contents a valid checksum.
    if (r.weaponId.get() == 0 || r.members == 0 || UserUnitChecksumBad(r)) continue;
    if (PeekWeaponRecord(w, r.weaponId.get(), rec) != 0) continue;
    // From here funds means the spendable part only, and the reserve is added back when the header
    // is updated. With 1000 in the header and a reserve of 300, 700 can be spent; if 200 goes, 500
    // + 300 = 800 is stored.
    int32_t funds = f.header.funds.get() - reserve;
    if (funds <= 0) break;
    ReplenishPlan plan = PlanReplenish(r, rec, funds);
    if (plan.kind == ReplenishKind::kRepair || plan.kind == ReplenishKind::kCut) {
      ApplyRepair(r, rec, plan, funds);
      // The plan is made again because the repair changed both the record and the funds left, and
      // the number of members that can be bought depends on them.
      plan = PlanReplenish(r, rec, funds);
    }
    if (plan.kind == ReplenishKind::kBuy) ApplyMembers(r, rec, plan.most, funds);
    f.header.funds = funds + reserve;
    SetUserUnitChecksum(r);
  }
  int bought = 0;
  // A headquarters when the corps has none.
  bool haveHq = false;
  for (const UserUnitRecord& r : f.units)
    if (r.weaponId.get() != 0 && r.members != 0 && PeekWeaponRecord(w, r.weaponId.get(), rec) == 0)
      haveHq = haveHq || rec.typeIndex == kHeadquartersType;
  // Only the first readable headquarters weapon of the list is tried: the break ends the search
  // whether or not it could be bought. Its reserve is passed as 0, so this one purchase may use
  // money the caller wanted kept.
  for (int k = 0; k < kPurchasableWeapons && !haveHq; ++k) {
    const int number = f.header.purchasable[k].get();
    if (number == 0 || PeekWeaponRecord(w, number, rec) != 0 || rec.typeIndex != kHeadquartersType) continue;
    if (BuyOne(f, w, number, rec, 0)) {
      haveHq = true;
      ++bought;
    }
    break;
  }
  // Then one of each fighting weapon of the list in turn.
  for (bool any = true; any;) {
    any = false;
    // Each walk buys at most one unit per list entry, which spreads the money. With prices 100 and
    // 300, funds 600 and no reserve, the walks buy both, then the first, then the first again,
    // then nothing, and the loop ends. The cap is tested before each entry, so a walk can stop
    // midway.
    for (int k = 0; k < kPurchasableWeapons && UsedRecords(f) < kDeployedPerArmy; ++k) {
      const int number = f.header.purchasable[k].get();
      if (number == 0 || PeekWeaponRecord(w, number, rec) != 0 || !BuyableForSortie(w, rec)) continue;
      if (BuyOne(f, w, number, rec, reserve)) {
        any = true;
        ++bought;
      }
    }
  }
  if (bought > 0) SortCorpsRecords(f);
  return bought;
}

// Each stage returns early on failure: status 1 for input or files, 3 when the corps cannot
// sortie, otherwise the status of the run itself. The stages build on each other, from map through
// corps, claim and deployment to play and booking, so their order matters.
HeadlessResult RunHeadlessCorps(const HeadlessOptions& o) {
  HeadlessResult res;
  const HeadlessCorps& corps = o.corps;
  const std::string dataDir = DirectoryWithSlash(o.dataDirectory);
  const std::string userDir = DirectoryWithSlash(corps.userDirectory);
  Shell().dataDirectory = dataDir;
  Shell().userDirectory = userDir;
  TableBinding& b = GameTables();
  WorldState& w = *b.world;

  // The map, as the preparation screen loads it.
  ResetGameState();
  w.dataDirectory = dataDir;
  if (LoadCatalogues(b) != 0) {
    Fail(res, 1, "cannot read " + w.failedDataFile);
    return res;
  }
  // A gameFile is refused without being opened: loaded stays false and the second message below is
  // chosen. Only numbered maps can be played by a corps.
  const bool loaded = o.gameFile.empty() ? LoadViewerMap(b, dataDir, o.mapNumber) == 0 : false;
  if (!loaded) {
    Fail(res, 1, o.gameFile.empty() ? "cannot read map " + std::to_string(o.mapNumber) : "a corps plays a map");
    return res;
  }
  GameSettings& settings = *w.settings;
  settings.linkMode = 0;
  SeedGameRandom(o.seed);

  // The corps: the slot copied to the working file.
  if (corps.slot < 1 || corps.slot > kCorpsSlotCount) {
    Fail(res, 1, "the corps slot is 1 to 4");
    return res;
  }
  // This comes after the slot range test because the slot number names the file that gets written.
  // Whatever corps was in that slot is replaced.
  if (corps.newCorps) {
    std::string why = WriteNewCorps(dataDir, userDir, corps, w);
    if (!why.empty()) {
      Fail(res, 1, std::move(why));
      return res;
    }
  }
  // A reference into the game's own tables, not a copy: the header filled here is the one the
  // sortie steps and the booking go on to use.
  UserCorpsHeader& live = *b.files.live.corps;
  if (CopySlotToWorking(userDir, corps.slot, w.weaponCount, &live) != 0) {
    Fail(res, 1, "cannot use " + userDir + CorpsSlotFileName(corps.slot));
    return res;
  }
  if (live.sortieArmy != 0) {
    Fail(res, 3, "the corps is on another sortie");
    return res;
  }
  res.corps.fundsBefore = live.funds.get();
  if (corps.buy) {
    UserCorpsFile f;
    if (ReadCorpsFile(userDir, kWorkingCorpsFile, f, w.weaponCount) != CorpsFileStatus::kOk) {
      Fail(res, 1, "cannot read the working corps file");
      return res;
    }
    res.corps.bought = BuyForSortie(f, w, corps.reserve);
    // Purchases go into both files, so they are kept even when the sortie is refused further down.
    if (!WriteCorpsFile(userDir, kWorkingCorpsFile, f) || !WriteCorpsFile(userDir, CorpsSlotFileName(corps.slot), f)) {
      Fail(res, 1, "cannot write the corps files");
      return res;
    }
    // The purchase worked on a file read separately, so the header in the tables must be brought
    // up to date or it would still show the old funds.
    live = f.header;
  }
  res.corps.fundsSortie = live.funds.get();

  // The country, the sortie and the deployment.
  SetupContext c;
  c.world = &w;
  c.files = &b.files;
  c.dataDirectory = dataDir;
  c.userDirectory = userDir;
  c.Flags() = kSetupCorps | kSetupMode | kSetupMap;
  const int a = corps.army - 1;
  // The range test comes first because it guards the indexing that follows. Armies are numbered
  // from 1 and this array from 0, so army 4 is entry 3; the army must be active and have commander
  // 0.
  if (a < 0 || a >= kArmyCount || c.Armies()[a].status != kArmyActive || c.Armies()[a].commander != 0) {
    Fail(res, 1, "army " + std::to_string(corps.army) + " cannot be claimed on this map");
    return res;
  }
  ClaimArmy(c, a);
  if (EnterCorpsSortie(c) != 0) {
    Fail(res, 1, "cannot write the working corps file");
    return res;
  }
  const AutoDeployResult placed = PlaceCorpsAutomatically(c);
  res.corps.placed = placed.placed;
  const StartFault fault = FindStartFault(c);
  // noHeadquarters is indexed by the army number itself, unlike Armies() above, which takes the
  // number less one.
  if (placed.placed == 0 || fault.noHeadquarters[corps.army] || fault.noEnemy) {
    // The slot file is as it was before the sortie.
    Fail(res, 3, placed.placed == 0 ? "nothing deployed (message " + std::to_string(placed.message) + ")"
                 : fault.noEnemy    ? "no enemy"
                                    : "no headquarters deployed");
    return res;
  }
  StorePlayerInHeader(c);

  // The start of the play scene, with every corps unit automatic.
  EngineState& e = GameEngine();
  e.ResetGame();
  InitArmyMasks();
  BuildDetectionTables(w);
  CountDeployedUnits(w, e);
  w.game.night = IsNightHour(e.clock->hourOfDay);
  for (int i = 0; i < kUnitCount; ++i) {
    UnitRecord& u = w.unit(i);
    if (u.members == 0 || u.army != corps.army) continue;
    u.unitFlags = static_cast<uint8_t>(u.unitFlags | kUnitAutomatic);
    // Clearing aiModeSet leaves the behaviour mode for the computer player to choose.
    u.aiModeSet = 0;
  }
  HeadlessOptions run = o;
  run.allAutomatic = true;
  HeadlessResult played = RunHeadlessMinutes(run);
  // The run returns a fresh result with an empty corps report, so the figures gathered before play
  // are carried over before res is replaced.
  played.corps = res.corps;
  res = std::move(played);
  // A run that failed is returned without booking, with booked still false.
  if (res.status != 0) return res;

  // The result booking: a game still going is withdrawn, a defeat.
  const bool won = res.endCode == kGameEndWon;
  UserCorpsFile file;
  if (ReadResultCorps(userDir, live, file, w.weaponCount) != ResultReadStatus::kOk) {
    Fail(res, 1, "cannot read the working corps file for the result");
    return res;
  }
  // The money is booked on copies of the army record and the header. The game's tables take them
  // over only once the files are written, so a failed write leaves the tables as the game ended.
  ArmyRecord booked = *e.Army(corps.army);
  UserCorpsHeader header = live;
  BookResultMoney(booked, header, won);
  // The totals are taken from the records as they were read, before FinishResultRecords is given
  // the file to work on.
  const ResultTotals totals = CountResultTotals(file.units, w.units);
  FinishResultRecords(file, header, w.units);
  FileSystem fs;
  if (WriteResultCorps(userDir, file, corps.slot, fs) != ResultWriteStatus::kWritten) {
    Fail(res, 1, "cannot write the corps files for the result");
    return res;
  }
  live = file.header;
  *e.Army(corps.army) = booked;
  res.corps.won = won;
  res.corps.booked = true;
  res.corps.fundsAfter = live.funds.get();
  res.corps.survived = totals.survived;
  res.corps.destroyed = totals.destroyed;
  return res;
}

}  // namespace dz
