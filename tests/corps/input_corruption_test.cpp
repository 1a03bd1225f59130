// Damaged and hostile input files: the shipped maps, a saved game, a
// network save and a quick save written by the game after some play, and a
// corps file made from the shipped catalogue, each cut, flipped,
// overwritten and extended by a seeded sweep. Every read either refuses
// the file with the live tables as they were, or accepts it with tables
// that the record checks pass, that save and read back, and that the world
// then runs on for some game minutes with every record checked.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "corps/corps_fixture.h"
#include "corps/corps_slots.h"
#include "corps/gamefile_load.h"
#include "corps/gamefile_validate.h"
#include "corps/mapsetup.h"
#include "corps/rle.h"
#include "corps/save.h"
#include "engine/engine_state.h"
#include "game/game.h"
#include "game/headless.h"
#include "game/play_scene.h"
#include "game/table_binding.h"
#include "platform/random.h"
#include "support/shipped_game.h"
#include "world/validate.h"
#include "world/weapons.h"
#include "world/world_state.h"

namespace dz {
namespace {

using testing::TempDir;

// ------------------------------------------------------------ the damage

enum class Damage {
  kCut,     // the file ends early
  kFlip,    // one to four single bytes changed
  kRun,     // a run of bytes overwritten
  kField,   // a count or length field set to 0, 0xFF, all ones or past the file
  kAppend,  // garbage after the end
};

const char* DamageName(Damage d) {
  switch (d) {
    case Damage::kCut: return "cut";
    case Damage::kFlip: return "flip";
    case Damage::kRun: return "run";
    case Damage::kField: return "field";
    case Damage::kAppend: return "append";
  }
  return "?";
}

// A little-endian number inside a file.
struct Field {
  uint32_t offset;
  uint8_t width;  // 1, 2 or 4
};

struct Rng {
  std::mt19937 g;
  explicit Rng(uint32_t seed) : g(seed) {}
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(g() % n); }
  uint8_t Byte() { return static_cast<uint8_t>(g()); }
};

void PutNumber(std::vector<uint8_t>& f, const Field& at, uint32_t v) {
  for (int i = 0; i < at.width && at.offset + i < f.size(); ++i) f[at.offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> Damaged(const std::vector<uint8_t>& good, Damage d, Rng& r, const std::vector<Field>& fields) {
  std::vector<uint8_t> f = good;
  const uint32_t size = static_cast<uint32_t>(f.size());
  switch (d) {
    case Damage::kCut:
      f.resize(r.Below(size));
      break;
    case Damage::kFlip:
      for (uint32_t n = 1 + r.Below(4); n > 0; --n) {
        const uint32_t at = r.Below(size);
        f[at] = r.Below(2) ? static_cast<uint8_t>(f[at] ^ (1u << r.Below(8))) : r.Byte();
      }
      break;
    case Damage::kRun: {
      const uint32_t len = 2 + r.Below(63);
      const uint32_t at = r.Below(size);
      const uint32_t how = r.Below(4);
      const uint8_t v = how == 0 ? 0 : how == 1 ? 0xFF : r.Byte();
      for (uint32_t i = at; i < at + len && i < size; ++i) f[i] = how == 3 ? r.Byte() : v;
      break;
    }
    case Damage::kField: {
      const Field& at = fields[r.Below(static_cast<uint32_t>(fields.size()))];
      const uint32_t ones = at.width == 4 ? 0xFFFFFFFFu : (1u << (8 * at.width)) - 1;
      const uint32_t values[] = {0, 0xFF, ones, ones >> 1, size, size + 1 + r.Below(1000), 1 + r.Below(16)};
      PutNumber(f, at, values[r.Below(7)]);
      break;
    }
    case Damage::kAppend:
      for (uint32_t n = 1 + r.Below(4096); n > 0; --n) f.push_back(r.Byte());
      break;
  }
  return f;
}

// ------------------------------------------------------------- the files

enum class Reader { kMapOrGame, kQuickSave };

struct InputFile {
  std::string name;
  Reader reader;
  std::vector<uint8_t> bytes;
  std::vector<Field> fields;
  bool network = false;  // read on a link with the partner present
};

// The count and length fields of the 256-byte header, the army records and
// the first unit records of a raw unit table at unitsAt (0: none).
std::vector<Field> GameFileFields(uint32_t unitsAt) {
  std::vector<Field> f;
  for (uint32_t i = 0; i < kGameFileSections; ++i) f.push_back({144 + 2 * i, 2});
  f.push_back({63, 1});  // link mode
  f.push_back({64, 2});  // elapsed hours
  f.push_back({66, 1});  // minute
  f.push_back({67, 1});  // queue position
  f.push_back({68, 1});  // hour of day
  for (uint32_t p = 0; p < 2; ++p) {
    f.push_back({160 + 48 * p + 22, 1});  // army
    f.push_back({160 + 48 * p + 23, 1});  // ally
  }
  for (uint32_t a = 0; a < 4; ++a) {
    const uint32_t r = kGameFileHeaderSize + a * sizeof(ArmyRecord);
    f.push_back({r + static_cast<uint32_t>(offsetof(ArmyRecord, status)), 1});
    f.push_back({r + static_cast<uint32_t>(offsetof(ArmyRecord, commander)), 1});
    f.push_back({r + static_cast<uint32_t>(offsetof(ArmyRecord, ally)), 1});
  }
  if (unitsAt != 0) {
    for (uint32_t u : {0u, 1u, 3u, 50u}) {
      const uint32_t r = unitsAt + u * sizeof(UnitRecord);
      for (uint32_t off : {offsetof(UnitRecord, members), offsetof(UnitRecord, army), offsetof(UnitRecord, x),
                           offsetof(UnitRecord, y), offsetof(UnitRecord, typeIndex), offsetof(UnitRecord, pack),
                           offsetof(UnitRecord, carrier), offsetof(UnitRecord, cargo)})
        f.push_back({r + off, 1});
      f.push_back({r + static_cast<uint32_t>(offsetof(UnitRecord, weaponId)), 2});
    }
  }
  return f;
}

// The same map or game with every coded section stored raw (a form the
// writer also uses, for sections that do not code shorter).
std::vector<uint8_t> WithRawSections(const std::vector<uint8_t>& file) {
  GameFileHeader h;
  LoadRecord(h, file.data());
  const bool map = ClassifyGameFileHeader(h) == GameFileKind::kMap;
  const int sections = map ? 3 : kGameFileSections;
  std::vector<uint8_t> out(file.begin(), file.begin() + kFirstSectionOffset);
  size_t off = kFirstSectionOffset;
  for (int i = 0; i < sections && off < file.size(); ++i) {
    const uint32_t raw = map && i == 2 ? sizeof(UnitTable) : kSectionRawSize[i];
    std::vector<uint8_t> plain(raw);
    const uint16_t coded = h.sectionLength[i];
    if (coded == 0) {
      std::memcpy(plain.data(), file.data() + off, map && i == 2 ? kMapRawUnitSection : raw);
      off += map && i == 2 ? kMapRawUnitSection : raw;
    } else {
      EXPECT_EQ(RunBlockCodec(kRunLengthExpandMode, coded, static_cast<uint16_t>(raw), file.data() + off,
                              plain.data()),
                raw);
      off += coded;
    }
    if (map && i == 2) {
      // A raw unit section holds the first 40 records of each army.
      for (int a = 0; a < kArmyCount; ++a) {
        const uint8_t* b = plain.data() + a * kUnitsPerArmy * sizeof(UnitRecord);
        out.insert(out.end(), b, b + kMapRawUnitBlock);
      }
    } else {
      out.insert(out.end(), plain.begin(), plain.end());
    }
    h.sectionLength[i] = 0;
  }
  out.insert(out.end(), file.begin() + static_cast<long>(off), file.end());
  std::memcpy(out.data(), &h, sizeof h);
  return out;
}

// Units follow two 4096-byte sections in a raw map and a raw save alike.
constexpr uint32_t kRawUnitsOffset = kFirstSectionOffset + 2 * kMapCells;

std::vector<Field> CorpsFileFields() {
  std::vector<Field> f = {{40, 4}, {44, 4}, {48, 4}, {52, 2}, {62, 1}, {63, 1}, {96, 2}, {98, 2}, {254, 2}};
  for (uint32_t n : {0u, 1u, 2u, 99u}) {
    const uint32_t r = UserUnitOffset(static_cast<int>(n));
    f.push_back({r + 16, 2});  // weapon
    f.push_back({r + 18, 1});  // members
    f.push_back({r + 19, 1});  // strength
    f.push_back({r + 22, 1});  // experience
    f.push_back({r + 26, 1});  // pack
    f.push_back({r + 30, 1});  // deployed reference
  }
  return f;
}

// Damage to a corps record that keeps its check byte right: what a hostile
// file does to pass the damage test of the placing code.
void FixCheckBytes(std::vector<uint8_t>& f) {
  if (f.size() != kUserCorpsFileSize) return;
  for (int n = 0; n < kUserUnitCount; ++n) {
    UserUnitRecord r;
    std::memcpy(&r, f.data() + UserUnitOffset(n), sizeof r);
    SetUserUnitChecksum(r);
    std::memcpy(f.data() + UserUnitOffset(n), &r, sizeof r);
  }
}

// ------------------------------------------------------------ the checks

// The game's answers, with the boxes recorded instead of shown and a fixed
// clock.
class RecordingServices final : public GameFileServices {
 public:
  explicit RecordingServices(GameFileServices& game) : game_(game) {}
  void ShowMessage(int id) override { messages.push_back(id); }
  void ShowStopBox(int id, int) override { messages.push_back(id); }
  bool LoadWeapon(int id, WeaponRecord& out) override { return game_.LoadWeapon(id, out); }
  int Random() override { return game_.Random(); }
  bool IsConnected() override { return connected; }
  bool IsMaster() override { return connected; }
  int CountPresentPlayers() override { return connected ? 2 : 0; }
  int SendMapToPeer() override { return connected ? 0 : -1; }
  void LocalTime(uint8_t out[6]) override {
    const uint8_t t[6] = {26, 12, 19, 13, 5, 30};
    std::memcpy(out, t, 6);
  }
  std::vector<int> messages;
  bool connected = false;

 private:
  GameFileServices& game_;
};

// The first record check that fails on the live tables, or empty.
std::string CheckLiveTables(const GameFileContext& ctx) {
  const GameFileTables& t = ctx.live;
  int bad = -1;
  if (RecordFault f = ValidateUnitTable(*t.units, ctx.WeaponCount(), &bad); f != RecordFault::None)
    return "unit " + std::to_string(bad) + ": " + RecordFaultName(f);
  if (RecordFault f = ValidateCityTable(*t.cities, &bad); f != RecordFault::None)
    return "city " + std::to_string(bad) + ": " + RecordFaultName(f);
  if (!ValidateArmyRecords(t.armies)) return "army records";
  if (!ValidateQueueEntries(t.actionQueue)) return "action queue";
  if (!ValidateNewsEvents(t.newsLog)) return "news log";
  if (!ValidateGameFileHeader(*t.header, ClassifyGameFileHeader(*t.header), false)) return "header";
  // The result screen writes the live corps header back into the working
  // file, which every later read checks.
  if (ValidateCorpsHeader(*t.corps, ctx.WeaponCount()) != CorpsFileStatus::kOk) return "corps header";
  return {};
}

struct Tally {
  int refused = 0, accepted = 0, runs = 0;
};

class InputCorruption : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::ShippedGameHas({"MAP01.RQA", "UNIT.RQA", "MARK.RQA"})) GTEST_SKIP() << "no shipped game";
    o_.dataDirectory = test::ShippedGameDir();
    o_.minutes = 20;
    o_.check = HeadlessCheck::All;
    std::string message;
    ASSERT_EQ(LoadHeadlessGame(o_, message), 0) << message;
  }

  GameFileContext& Files() { return GameTables().files; }

  // The saved game and the quick save of MAP01 after an hour of play.
  void MakeSaves(std::vector<uint8_t>& save, std::vector<uint8_t>& quick) {
    // A named corps, as chosen on the preparation screen: record 1 of the
    // game, the other record unnamed.
    GameFileContext& files = Files();
    UserCorpsHeader& corps = *files.live.corps;
    std::memcpy(corps.corpsName, "FUZZCORPS", 9);
    const uint8_t stamp[6] = {26, 12, 19, 13, 5, 0};
    std::memcpy(corps.creationStamp, stamp, 6);
    std::memcpy(files.live.header->player[0].corpsName, corps.corpsName, 16);
    std::memcpy(files.live.header->player[0].corpsStamp, corps.creationStamp, 6);
    SeedGameRandom(3);
    HeadlessOptions o = o_;
    o.minutes = 60;
    ASSERT_EQ(RunHeadlessMinutes(o).status, 0);
    GameFileContext& ctx = Files();
    RecordingServices services(*ctx.services);
    GameFileServices* game = ctx.services;
    ctx.services = &services;
    std::memcpy(ctx.live.corps->sortieStamp, ctx.live.header->startStamp, 4);
    StampSaveHeader(ctx);
    save.clear();
    save.resize(BuildGameSaveImage(ctx, save));
    BuildQuickSaveImage(ctx, quick);
    ctx.services = game;
  }

  // The shipped maps, MAP01 with raw sections, the saved game as written
  // and with raw sections, and the quick save; base becomes the played game,
  // the start state of every read, and each undamaged file loads on it.
  void BuildFiles(std::vector<InputFile>& files, GameFileStorage& base) {
    for (int n = 1; n <= 4; ++n) {
      std::vector<uint8_t> bytes;
      GameFileSystem& fs = DefaultGameFileSystem();
      if (!fs.ReadAll(fs.Resolve(o_.dataDirectory, FormatMapFileName("", n)), bytes)) continue;
      files.push_back({"MAP0" + std::to_string(n), Reader::kMapOrGame, bytes, GameFileFields(0)});
    }
    ASSERT_FALSE(files.empty());
    const std::vector<uint8_t> rawMap = WithRawSections(files[0].bytes);
    files.push_back({"MAP01 raw", Reader::kMapOrGame, rawMap, GameFileFields(kRawUnitsOffset)});
    std::vector<uint8_t> save, quick;
    MakeSaves(save, quick);
    files.push_back({"save", Reader::kMapOrGame, save, GameFileFields(0)});
    const std::vector<uint8_t> rawSave = WithRawSections(save);
    files.push_back({"save raw", Reader::kMapOrGame, rawSave, GameFileFields(kRawUnitsOffset)});
    std::vector<Field> quickFields = GameFileFields(kQuickOffUnits);
    for (const Field& f : CorpsFileFields())
      if (f.offset < sizeof(UserCorpsHeader)) quickFields.push_back({kQuickOffCorpsHeader + f.offset, f.width});
    files.push_back({"quick save", Reader::kQuickSave, quick, quickFields});
    base.CopyFrom(Files().live);
    files.push_back({"net save", Reader::kMapOrGame, MakeNetworkSave(), GameFileFields(0), true});
    for (const InputFile& f : files) {
      base.CopyTo(Files().live);
      ASSERT_EQ(Read(f, f.bytes), 0) << f.name << " does not load undamaged";
      ASSERT_EQ(CheckLiveTables(Files()), "") << f.name;
    }
  }

  // The link tables of this machine for a network read (afresh from the
  // partner's state each time), or none.
  void UseLink(bool on, RecordingServices& services) {
    GameFileContext& ctx = Files();
    services.connected = on;
    if (!on) {
      ctx.link = GameFileLink{};
      return;
    }
    link_ = linkStart_;
    ctx.link.armyNewsBlocks = link_.data();
    ctx.link.armyChatLogs = link_.data() + kNetTailNewsBytes;
    ctx.link.linkTable = link_.data() + kNetTailNewsBytes + kNetTailChatBytes;
    SettingsRecord(ctx.live.settings).linkMode = 1;
  }

  // One read with the boxes recorded; roundTrip (for an accepted read):
  // what SavesReadBack says.
  int Read(const InputFile& f, const std::vector<uint8_t>& bytes, std::string* roundTrip = nullptr) {
    GameFileContext& ctx = Files();
    RecordingServices services(*ctx.services);
    GameFileServices* game = ctx.services;
    ctx.services = &services;
    UseLink(f.network, services);
    const int got = f.reader == Reader::kQuickSave ? ReadQuickSaveBytes(ctx, bytes.data(), bytes.size())
                                                   : ReadMapOrGameFile(ctx, bytes.data(), bytes.size());
    if (got == 0 && roundTrip) *roundTrip = SavesReadBack();
    UseLink(false, services);
    ctx.services = game;
    return got;
  }

  // What was read saves and quick-saves, and both read back: empty, or
  // which one does not.
  std::string SavesReadBack() {
    GameFileContext& ctx = Files();
    std::vector<uint8_t> again;
    StampSaveHeader(ctx);
    again.resize(BuildGameSaveImage(ctx, again));
    if (ReadMapOrGameFile(ctx, again.data(), again.size()) != 0) return "its save does not read back";
    std::memcpy(ctx.live.corps->sortieStamp, ctx.live.header->startStamp, 4);
    BuildQuickSaveImage(ctx, again);
    if (ReadQuickSaveBytes(ctx, again.data(), again.size()) != 0) return "its quick save does not read back";
    return {};
  }

  // A network save of the played game: army 1 this corps, army 2 the
  // partner's; the link tables hold both players and the game's stamp.
  std::vector<uint8_t> MakeNetworkSave() {
    GameFileContext& ctx = Files();
    RecordingServices services(*ctx.services);
    GameFileServices* game = ctx.services;
    ctx.services = &services;
    linkStart_.assign(kNetTailBytes, 0);
    uint8_t* news = linkStart_.data();
    // Both players' blocks: the news log, the chat and the corps header.
    for (int a = 0; a < 2; ++a) {
      uint8_t* block = news + a * kArmyNewsBlockBytes;
      std::memcpy(block, ctx.live.newsLog, kNewsLogBytes);
      std::memcpy(block + kNewsLogBytes + kChatLogBytes, ctx.live.corps, sizeof(UserCorpsHeader));
    }
    uint8_t* links = linkStart_.data() + kNetTailNewsBytes + kNetTailChatBytes;
    const uint8_t peerName[16] = "PARTNER", peerStamp[6] = {25, 1, 2, 3, 4, 0};
    for (int i = 0; i < 2; ++i) {
      uint8_t* r = links + i * kLinkPlayerRecordBytes;
      std::memcpy(r + kLinkRecName, i == 0 ? ctx.live.corps->corpsName : peerName, 16);
      std::memcpy(r + kLinkRecStamp, i == 0 ? ctx.live.corps->creationStamp : peerStamp, 6);
      r[offsetof(LinkPlayerRecord, army)] = static_cast<uint8_t>(i + 1);
      r[kLinkRecPlayerId] = static_cast<uint8_t>(11 + i);
      std::memcpy(r + kLinkRecGameStamp, ctx.live.header->startStamp, 4);
    }
    ctx.live.armies[sizeof(ArmyRecord) + kArmyCommanderByte] = 2;
    std::memcpy(ctx.live.header->player[1].corpsName, peerName, 16);
    std::memcpy(ctx.live.header->player[1].corpsStamp, peerStamp, 6);
    UseLink(true, services);
    StampSaveHeader(ctx);
    std::vector<uint8_t> image;
    image.resize(BuildGameSaveImage(ctx, image));
    UseLink(false, services);
    ctx.services = game;
    return image;
  }

  std::vector<uint8_t> linkStart_, link_;

  // Reads every damaged form of file; the tables start as base each time.
  void Sweep(const InputFile& file, Damage d, int count, uint32_t seed, const GameFileStorage& base, Tally& tally,
             int maxRuns) {
    GameFileContext& ctx = Files();
    RecordingServices services(*ctx.services);
    GameFileServices* game = ctx.services;
    ctx.services = &services;
    Rng r(seed);
    auto before = std::make_unique<GameFileStorage>();
    auto after = std::make_unique<GameFileStorage>();
    for (int i = 0; i < count; ++i) {
      std::vector<uint8_t> bytes = Damaged(file.bytes, d, r, file.fields);
      SCOPED_TRACE(file.name + " " + DamageName(d) + " #" + std::to_string(i));
      base.CopyTo(ctx.live);
      UseLink(file.network, services);
      before->CopyFrom(ctx.live);
      services.messages.clear();
      const int got = file.reader == Reader::kQuickSave ? ReadQuickSaveBytes(ctx, bytes.data(), bytes.size())
                                                        : ReadMapOrGameFile(ctx, bytes.data(), bytes.size());
      after->CopyFrom(ctx.live);
      if (got != 0) {
        ++tally.refused;
        ASSERT_EQ(std::memcmp(before.get(), after.get(), sizeof *before), 0) << "a refused read changed the tables";
        if (file.network) {
          ASSERT_EQ(link_, linkStart_) << "a refused read changed the link tables";
        }
        continue;
      }
      ++tally.accepted;
      if (file.reader == Reader::kMapOrGame) {
        ASSERT_EQ(PrepareLoadedMap(ctx), 0);
      }
      const std::string fault = CheckLiveTables(ctx);
      if (!fault.empty()) {
        std::string changed;
        for (size_t k = 0; k < std::min(bytes.size(), file.bytes.size()); ++k)
          if (bytes[k] != file.bytes[k]) changed += " " + std::to_string(k);
        ADD_FAILURE() << "bytes changed at" << changed << ", size " << bytes.size();
      }
      ASSERT_TRUE(fault.empty()) << "accepted, but " << fault;
      if (file.network) {
        // The other armies' news blocks stay in the link tables for the
        // next save and go to their players.
        for (int a = 0; a < kArmyCount; ++a) {
          ASSERT_TRUE(ValidateNewsEvents(ctx.link.armyNewsBlocks + a * kArmyNewsBlockBytes))
              << "news of army " << a + 1;
        }
      }
      ASSERT_EQ(SavesReadBack(), "");
      // Runs only on tables that the damage changed.
      const size_t common = std::min(bytes.size(), file.bytes.size());
      const bool sameStart = std::memcmp(bytes.data(), file.bytes.data(), common) == 0;
      if (file.network || tally.runs >= maxRuns || sameStart) continue;
      ++tally.runs;
      GameEngine().ResetGame();
      InitArmyMasks();
      SeedGameRandom(seed + static_cast<uint32_t>(i));
      const HeadlessResult run = RunHeadlessMinutes(o_);
      ASSERT_EQ(run.status, 0) << "accepted, then " << run.message;
    }
    UseLink(false, services);
    ctx.services = game;
  }

  HeadlessOptions o_;
};

// Every file kind with every kind of damage; the numbers are the cases of
// each pair (seeded: the same cases every run).
TEST_F(InputCorruption, DamagedGameFilesAreRefusedUnchangedOrLoadValid) {
  std::vector<InputFile> files;
  auto base = std::make_unique<GameFileStorage>();
  BuildFiles(files, *base);
  if (HasFatalFailure()) return;

  const struct {
    Damage damage;
    int count;
  } plan[] = {
      {Damage::kCut, 60}, {Damage::kFlip, 600}, {Damage::kRun, 200}, {Damage::kField, 400}, {Damage::kAppend, 12},
  };
  uint32_t seed = 1;
  for (const InputFile& f : files) {
    Tally t;
    for (const auto& p : plan) {
      Sweep(f, p.damage, p.count, seed++, *base, t, 8);
      if (HasFatalFailure()) return;
    }
    std::printf("%-10s refused %4d accepted %4d runs %d\n", f.name.c_str(), t.refused, t.accepted, t.runs);
  }
}

// Record n of the unit section of a raw map (40 records of each army) or a
// raw save (all 200).
uint32_t RawUnitAt(bool map, int n) {
  const int row = map ? (n / kUnitsPerArmy) * 40 + n % kUnitsPerArmy : n;
  return kRawUnitsOffset + static_cast<uint32_t>(row) * sizeof(UnitRecord);
}

UnitRecord RawUnit(const std::vector<uint8_t>& f, bool map, int n) {
  UnitRecord u;
  std::memcpy(&u, f.data() + RawUnitAt(map, n), sizeof u);
  return u;
}

void PutRawUnit(std::vector<uint8_t>& f, bool map, int n, const UnitRecord& u) {
  std::memcpy(f.data() + RawUnitAt(map, n), &u, sizeof u);
}

// Units of army 1 in its first 40 slots: in use on the map, and free.
std::vector<int> ArmyOneUnits(const std::vector<uint8_t>& f, bool map, bool inUse) {
  std::vector<int> out;
  for (int n = 0; n < 40; ++n) {
    const UnitRecord u = RawUnit(f, map, n);
    if (inUse ? u.members != 0 && u.OnMap() : u.members == 0) out.push_back(n);
  }
  return out;
}

// The damage the sweep found accepted into tables the record checks
// refuse, one case each, and the carried unit the unit set-up leaves with
// carrier byte 0, which loads.
TEST_F(InputCorruption, LinksHeadersAndCorpsHeadersThatTheChecksRefuse) {
  std::vector<InputFile> files;
  auto base = std::make_unique<GameFileStorage>();
  BuildFiles(files, *base);
  if (HasFatalFailure()) return;
  auto file = [&](const char* name) -> const InputFile& {
    for (const InputFile& f : files)
      if (f.name == name) return f;
    return files.front();
  };
  using Edit = void (*)(std::vector<uint8_t>&, bool map);
  const struct {
    const char* what;
    const char* file;
    Edit edit;
    bool loads;
  } cases[] = {
      {"cargo naming a unit that stands on the map", "MAP01 raw",
       [](std::vector<uint8_t>& f, bool map) {
         const std::vector<int> on = ArmyOneUnits(f, map, true);
         UnitRecord a = RawUnit(f, map, on[0]);
         a.cargo[0] = UnitRefOf(on[1]);
         PutRawUnit(f, map, on[0], a);
       },
       false},
      {"cargo naming a free slot", "save raw",
       [](std::vector<uint8_t>& f, bool map) {
         const int a = ArmyOneUnits(f, map, true)[0];
         UnitRecord u = RawUnit(f, map, a);
         u.cargo[0] = UnitRefOf(ArmyOneUnits(f, map, false)[0]);
         PutRawUnit(f, map, a, u);
       },
       false},
      {"a carried unit listed by two units", "save raw",
       [](std::vector<uint8_t>& f, bool map) {
         const std::vector<int> on = ArmyOneUnits(f, map, true);
         UnitRecord c = RawUnit(f, map, on[2]);
         c.x = c.y = kOffMap;
         c.carrier = kRefNone;
         PutRawUnit(f, map, on[2], c);
         for (int holder : {on[0], on[1]}) {
           UnitRecord h = RawUnit(f, map, holder);
           h.cargo[0] = UnitRefOf(on[2]);
           PutRawUnit(f, map, holder, h);
         }
       },
       false},
      {"an army bit in the flag layer where no unit stands", "save raw",
       [](std::vector<uint8_t>& f, bool map) {
         int cell = 0;
         for (int n = 0; n < kUnitCount; ++n) {
           const UnitRecord u = RawUnit(f, map, n);
           if (u.members != 0 && u.OnMap() && u.CellIndex() == cell) ++cell, n = -1;
         }
         f[kFirstSectionOffset + kMapCells + cell] |= ArmyBit(2);
       },
       false},
      {"a unit off the map in no carrier", "save raw",
       [](std::vector<uint8_t>& f, bool map) {
         const int n = ArmyOneUnits(f, map, true)[0];
         UnitRecord u = RawUnit(f, map, n);
         f[kFirstSectionOffset + kMapCells + u.CellIndex()] &= static_cast<uint8_t>(~kFlagArmyMask);
         u.x = u.y = kOffMap;
         PutRawUnit(f, map, n, u);
       },
       false},
      {"a carried unit with carrier byte 0, as the set-up leaves it", "save raw",
       [](std::vector<uint8_t>& f, bool map) {
         const std::vector<int> on = ArmyOneUnits(f, map, true);
         UnitRecord c = RawUnit(f, map, on[1]);
         // It leaves its cell in the saved flag layer too.
         f[kFirstSectionOffset + kMapCells + c.CellIndex()] &= static_cast<uint8_t>(~kFlagArmyMask);
         c.x = c.y = kOffMap;
         c.carrier = kRefNone;
         PutRawUnit(f, map, on[1], c);
         UnitRecord h = RawUnit(f, map, on[0]);
         h.cargo[0] = UnitRefOf(on[1]);
         PutRawUnit(f, map, on[0], h);
       },
       true},
      {"news of the partner's army that names unit 230", "net save",
       [](std::vector<uint8_t>& f, bool) {
         NewsEvent e{};
         e.kind = 3;
         e.unit = 230;
         e.otherUnit = kNewsNoUnit;
         std::memcpy(f.data() + f.size() - kNetTailBytes + kArmyNewsBlockBytes, &e, sizeof e);
       },
       false},
      {"a link record with a name and no stamp", "net save",
       [](std::vector<uint8_t>& f, bool) {
         f[f.size() - kNetTailLinkBytes + 2 * kLinkPlayerRecordBytes] = 'X';
       },
       true},
      {"hour of day 24 in a map", "MAP01", [](std::vector<uint8_t>& f, bool) { f[68] = 24; }, false},
      {"army 5 in a map's second player record", "MAP01",
       [](std::vector<uint8_t>& f, bool) { f[offsetof(GameFileHeader, player) + 48 + 22] = 5; }, false},
      // The ally army of the player record goes into the settings and from
      // there into every later save.
      {"ally 5 in a quick save's player record", "quick save",
       [](std::vector<uint8_t>& f, bool) { f[offsetof(GameFileHeader, player) + offsetof(GamePlayerRecord, allyArmy)] = 5; },
       false},
      {"quick save of no game kind", "quick save", [](std::vector<uint8_t>& f, bool) { f[6] = 'X'; }, false},
      {"quick save of a link game with no link", "quick save", [](std::vector<uint8_t>& f, bool) { f[63] = 1; },
       false},
      {"quick save whose corps funds pass the stock limit", "quick save",
       [](std::vector<uint8_t>& f, bool) { PutNumber(f, {kQuickOffCorpsHeader + 40, 4}, kRichCorpsStock + 1); },
       false},
      {"quick save whose corps may buy a weapon past the catalogue", "quick save",
       [](std::vector<uint8_t>& f, bool) { PutNumber(f, {kQuickOffCorpsHeader + 96, 2}, 999); }, false},
  };
  auto before = std::make_unique<GameFileStorage>();
  auto after = std::make_unique<GameFileStorage>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const InputFile& f = file(c.file);
    ASSERT_EQ(f.name, c.file);
    std::vector<uint8_t> bytes = f.bytes;
    c.edit(bytes, f.name.rfind("MAP", 0) == 0);
    base->CopyTo(Files().live);
    if (f.network) SettingsRecord(Files().live.settings).linkMode = 1;  // as the read on the link sets it
    before->CopyFrom(Files().live);
    const int got = Read(f, bytes);
    after->CopyFrom(Files().live);
    EXPECT_EQ(got == 0, c.loads);
    if (got == 0) {
      EXPECT_EQ(CheckLiveTables(Files()), "");
      base->CopyTo(Files().live);
      std::string roundTrip;
      Read(f, bytes, &roundTrip);
      EXPECT_EQ(roundTrip, "");
    } else {
      EXPECT_EQ(std::memcmp(before.get(), after.get(), sizeof *before), 0) << "a refused read changed the tables";
    }
  }
}

// Corps files: the reader takes a file whole or not at all, and what it
// takes is safe to place: each record the placing code would use makes a
// unit record that passes the world's check.
TEST_F(InputCorruption, DamagedCorpsFilesAreRefusedOrPlaceValidUnits) {
  WorldState& w = GameWorld();
  std::vector<uint8_t> catalogue;
  ASSERT_TRUE(DefaultGameFileSystem().ReadAll(FindFileNoCase(o_.dataDirectory, kWeaponFileName), catalogue));
  const std::vector<WeaponTypeOffer> offers = ReadWeaponTypeOffers(catalogue);
  ASSERT_FALSE(offers.empty());
  UserCorpsHeader h;
  const uint8_t stamp[6] = {26, 12, 19, 13, 5, 0};
  BuildNewCorpsHeader(h, "FUZZCORPS", "USER", stamp, false, false, catalogue, offers[0].k);
  UserUnitRecord first;
  ASSERT_TRUE(MakeFirstUnit(h, catalogue, w.unitTypes, first));
  UserCorpsFile corps;
  BuildNewCorpsFile(corps, h, &first);
  // A few bought units besides the headquarters.
  for (int n = 1; n < 6 && h.purchasable[n].get() != 0; ++n) {
    UserUnitRecord& r = corps.units[n];
    r = first;
    r.weaponId = h.purchasable[n];
    r.members = static_cast<uint8_t>(4 + n);
    r.pack = static_cast<uint8_t>(n % 4);
    r.experience = static_cast<uint8_t>(40 * n);
    SetUserUnitChecksum(r);
  }
  std::vector<uint8_t> good(sizeof corps);
  std::memcpy(good.data(), &corps, sizeof corps);
  const std::vector<Field> fields = CorpsFileFields();

  TempDir dir;
  dir.Write(kWorkingCorpsFile, good);
  UserCorpsFile read{};
  ASSERT_EQ(ReadCorpsFile(dir.path, kWorkingCorpsFile, read, w.weaponCount), CorpsFileStatus::kOk);
  // A record of 17 members with its check byte right: no unit holds that.
  {
    std::vector<uint8_t> bytes = good;
    bytes[UserUnitOffset(1) + offsetof(UserUnitRecord, members)] = kWeaponMaxMembers + 1;
    FixCheckBytes(bytes);
    dir.Write(kWorkingCorpsFile, bytes);
    EXPECT_EQ(ReadCorpsFile(dir.path, kWorkingCorpsFile, read, w.weaponCount), CorpsFileStatus::kBadRecord);
  }

  const struct {
    Damage damage;
    int count;
    bool fixChecks;
  } plan[] = {
      {Damage::kCut, 20, false}, {Damage::kFlip, 200, false}, {Damage::kFlip, 600, true},
      {Damage::kRun, 200, true}, {Damage::kField, 600, true},  {Damage::kAppend, 8, false},
  };
  uint32_t seed = 100;
  Tally t;
  for (const auto& p : plan) {
    Rng r(seed++);
    for (int i = 0; i < p.count; ++i) {
      std::vector<uint8_t> bytes = Damaged(good, p.damage, r, fields);
      if (p.fixChecks) FixCheckBytes(bytes);
      SCOPED_TRACE(std::string("corps ") + DamageName(p.damage) + (p.fixChecks ? " fixed" : "") + " #" +
                   std::to_string(i));
      dir.Write(kWorkingCorpsFile, bytes);
      UserCorpsFile out;
      std::memset(&out, 0xA5, sizeof out);
      const UserCorpsFile untouched = out;
      const CorpsFileStatus st = ReadCorpsFile(dir.path, kWorkingCorpsFile, out, w.weaponCount);
      if (st != CorpsFileStatus::kOk) {
        ++t.refused;
        ASSERT_EQ(std::memcmp(&out, &untouched, sizeof out), 0) << "a refused read changed the output";
        continue;
      }
      ++t.accepted;
      ASSERT_EQ(bytes.size(), sizeof out);
      ASSERT_EQ(std::memcmp(&out, bytes.data(), sizeof out), 0);
      // What the placing code builds from each record it would place.
      for (int n = 0; n < kUserUnitCount; ++n) {
        const UserUnitRecord& rec = out.units[n];
        if (rec.weaponId.get() == 0 || rec.members == 0 || rec.deployedRef != 0 || UserUnitChecksumBad(rec)) continue;
        WeaponRecord weapon;
        if (PeekWeaponRecord(w, rec.weaponId.get(), weapon) != 0 || weapon.typeIndex >= kUnitTypeCount) continue;
        UnitRecord u{};
        u.army = 1;
        u.weaponId = rec.weaponId.get();
        u.members = rec.members;
        u.typeIndex = weapon.typeIndex;
        u.pack = rec.pack;
        u.x = 10;
        u.y = 10;
        u.target = kRefNothing;
        u.destUnit = kRefNothing;
        const RecordFault f = ValidateUnitRecord(u, w.weaponCount);
        ASSERT_EQ(f, RecordFault::None) << "record " << n << " accepted, but its unit has " << RecordFaultName(f);
      }
    }
  }
  std::printf("corps      refused %4d accepted %4d\n", t.refused, t.accepted);
}

}  // namespace
}  // namespace dz
