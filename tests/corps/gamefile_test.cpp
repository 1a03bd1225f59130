/*
 * Builds map files and saved games from a prepared CorpsWorld, loads them into a second one and
 * compares the result. BuildMapFile gives the bytes in memory and StampAndSave writes a save to a
 * temporary folder; ReadMapOrGameFile or LoadMapOrGameFile takes them in. Damaged input is made by
 * changing a good file through the section helpers, which find their place from the length words,
 * so a length must be changed after the offsets that depend on it are taken. A refusal must return
 * -1 and leave the live storage as it was. The directory scan is checked against the same kinds of
 * save, and the last test loads the maps of the game folder when there are some.
 */
#include <gtest/gtest.h>

#include <functional>

#include "corps/corps_fixture.h"
#include "corps/gamefile_load.h"
#include "corps/gamefile_validate.h"
#include "corps/mapsetup.h"
#include "corps/rle.h"
#include "corps/save.h"
#include "world/world_state.h"

namespace dz {
namespace {

using testing::BuildMapFile;
using testing::CorpsWorld;
using testing::TempDir;

// The comparison covers the whole storage at once, so a loader that alters a single byte of any
// table before it refuses is caught without naming the table.
bool SameStorage(const GameFileStorage& a, const GameFileStorage& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Byte 4 and byte 6 decide together: M and P make a map, G and M a game. "RQ01MAX1" has the M but
// an X at byte 6 and is neither, while "xxxxMxPx" passes as a map.
TEST(GameFileHeader, ClassifiesByBytesFourAndSixOnly) {
  struct Case {
    const char* magic;
    GameFileKind kind;
  } cases[] = {
      {"RQ01MAP1", GameFileKind::kMap}, {"xxxxMxPx", GameFileKind::kMap}, {"RQa-GAME", GameFileKind::kGame},
      {"RQq-GAME", GameFileKind::kGame}, {"RQa-GAAE", GameFileKind::kOther}, {"RQ01MAX1", GameFileKind::kOther},
      {"\0\0\0\0\0\0\0\0", GameFileKind::kOther},
  };
  for (const auto& c : cases) {
    GameFileHeader h{};
    // Eight bytes are copied by count because the magic has no terminator and the last case
    // consists of zeros.
    std::memcpy(h.magic, c.magic, 8);
    EXPECT_EQ(ClassifyGameFileHeader(h), c.kind) << c.magic;
  }
  // The number is padded to two digits and the folder is put in front as given, so the caller
  // supplies the final slash.
  EXPECT_EQ(FormatMapFileName("/d/", 7), "/d/MAP07.RQA");
  EXPECT_EQ(FormatMapFileName("", 50), "MAP50.RQA");
}

TEST(ReadMap, RawUnitSectionFillsTheFirstFortyOfEachArmy) {
  CorpsWorld src;
  for (int a = 1; a <= 4; ++a) src.SetArmy(a, 1, a == 1 ? 1 : 0, 0);
  for (int i = 0; i < kMapCells; ++i) src.live->map.terrain[i] = static_cast<uint8_t>(i % 9);
  // This replaces one cell of the pattern above. The map's city list is expected to be made from
  // such cells: entry 0 gets this code and entry 1 stays empty.
  src.live->map.terrain[CellIndex(5, 5)] = CityCode(2, 1);
  src.live->zones.cells[17] = 0x11;
  // Each army owns 50 unit slots, army a from a * 50. Only the first 40 are filled, as the raw
  // form holds no more; the last 10 of each army are for launched units.
  for (int a = 0; a < 4; ++a)
    for (int k = 0; k < 40; ++k) src.PlaceUnit(a * 50 + k, 1 + k % 20, static_cast<uint8_t>(k), static_cast<uint8_t>(a));
  const auto file = BuildMapFile(src, false);

  CorpsWorld w;
  SettingsRecord(w.live->settings).linkMode = 0;
  // The target world is made dirty on purpose: sight, news and a spare unit slot hold values that
  // a map load has to clear, not merely leave alone.
  std::memset(w.live->map.sight, 0xFF, 4096);
  std::memset(w.live->newsLog, 3, 100);
  w.PlaceUnit(45, 1, 1, 1);  // a leftover unit in a launched slot
  // The first 22 bytes of the settings hold the other player's identity, so the load is expected
  // to put these letters into player record 1.
  std::memset(w.live->settings, 'P', 22);
  ASSERT_EQ(ReadMapOrGameFile(w.ctx, file.data(), file.size()), 0);
  // Slots 0 to 39 of each army come from the file and 40 to 49 must be empty, which includes the
  // leftover unit put into slot 45.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(w.Unit(i).members != 0, i % 50 < 40) << i;
  EXPECT_EQ(w.Unit(0).strength, 210);  // filled by the unit set-up
  EXPECT_EQ(w.live->map.sight[0], 0);
  EXPECT_EQ(w.live->newsLog[0], 0);
  EXPECT_EQ(w.live->zones.cells[17], 0x11);
  EXPECT_EQ(w.live->cities.entries[0].code, CityCode(2, 1));
  EXPECT_EQ(w.live->cities.entries[1].code, 0);
  const GameFileHeader& h = w.live->header;
  EXPECT_EQ(h.clock.elapsedHours.get(), 0);
  EXPECT_EQ(h.clock.queuePos, 0);
  EXPECT_EQ(h.startStamp[0], 19);  // day, hour, minute, second of the fixed clock
  EXPECT_EQ(h.startStamp[3], 42);
  EXPECT_EQ(0, std::memcmp(h.player[0].corpsName, w.live->corps.corpsName, 16));
  EXPECT_EQ(0, std::memcmp(h.player[1].corpsName, "PPPPPPPPPPPPPPPP", 16));
  EXPECT_EQ(w.live->side.localRecordNumber, 1);
  EXPECT_EQ(LoadedDataIsGame(w.ctx), 0);
}

// Five neighbouring header bytes get different values, so it shows exactly which are cleared: the
// first four become 0 and the fifth keeps its 7.
TEST(ReadMap, ClearsTheClockButKeepsTheHourOfDay) {
  CorpsWorld src;
  src.SetArmy(1, 1, 1, 0);
  auto file = BuildMapFile(src, false);
  const uint8_t clock[5] = {1, 2, 3, 4, 7};  // header bytes 64 to 68
  std::memcpy(file.data() + 64, clock, sizeof clock);
  CorpsWorld w;
  ASSERT_EQ(ReadMapOrGameFile(w.ctx, file.data(), file.size()), 0);
  // The header is read as plain bytes and then through the field, which ties hourOfDay to byte 68
  // of the file.
  const uint8_t* h = reinterpret_cast<const uint8_t*>(&w.live->header);
  EXPECT_EQ(h[64], 0);
  EXPECT_EQ(h[65], 0);
  EXPECT_EQ(h[66], 0);
  EXPECT_EQ(h[67], 0);
  EXPECT_EQ(h[68], 7);
  EXPECT_EQ(w.live->header.clock.hourOfDay, 7);
}

TEST(ReadMap, CodedUnitsAndAMapWithoutUnits) {
  CorpsWorld src;
  src.SetArmy(1, 1, 1, 0);
  src.PlaceUnit(3, 2, 4, 4);
  src.PlaceUnit(47, 2, 6, 6);  // launched slot survives in the coded form
  // The coded form carries the whole unit table, so slot 47 comes through here although the raw
  // form would drop it.
  const auto coded = BuildMapFile(src, true);
  CorpsWorld w;
  SettingsRecord(w.live->settings).linkMode = 2;  // guest: the local player is record 2
  ASSERT_EQ(ReadMapOrGameFile(w.ctx, coded.data(), coded.size()), 0);
  EXPECT_NE(w.Unit(3).members, 0);
  EXPECT_NE(w.Unit(47).members, 0);
  EXPECT_EQ(w.live->header.linkMode, 2);
  EXPECT_EQ(w.live->side.localRecordNumber, 2);
  // As a guest the local corps goes into player record 2, which is index 1 of the array.
  EXPECT_EQ(0, std::memcmp(w.live->header.player[1].corpsName, w.live->corps.corpsName, 16));

  // The third argument leaves the unit section out. The load must then empty all 200 slots and not
  // keep what the world held, here a unit in slot 0.
  const auto bare = BuildMapFile(src, false, false);
  CorpsWorld v;
  v.PlaceUnit(0, 1, 1, 1);
  ASSERT_EQ(ReadMapOrGameFile(v.ctx, bare.data(), bare.size()), 0);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(v.Unit(i).members, 0);
}

TEST(ReadGame, RefusesAnotherCorpsBeforeAnythingChanges) {
  TempDir dir;
  CorpsWorld w;
  w.FillGame();
  ASSERT_EQ(testing::StampAndSave(w.ctx, dir.path, 40), 0);
  CorpsWorld v;
  v.SetCorps("TESTCORPS", 8);  // same name, other creation stamp
  // Taken after SetCorps, so that the comparison measures the load alone.
  GameFileStorage before = *v.live;
  EXPECT_EQ(LoadMapOrGameFile(v.ctx, dir.path, 40), -1);
  EXPECT_EQ(v.messages, std::vector<int>{kStrCorpsDataDiffers});
  EXPECT_TRUE(SameStorage(*v.live, before));

  // The same corps as record 2 loads as record 2.
  v.SetCorps("TESTCORPS", 7);
  GameFileStorage& s = *w.live;
  // The swap and the local record number belong together: the corps must be found in the record
  // that the number names. The save then replaces the earlier file 40.
  std::swap(s.header.player[0], s.header.player[1]);
  s.side.localRecordNumber = 2;
  ASSERT_EQ(testing::StampAndSave(w.ctx, dir.path, 40), 0);
  ASSERT_EQ(LoadMapOrGameFile(v.ctx, dir.path, 40), 0);
  EXPECT_EQ(v.live->side.localRecordNumber, 2);
  EXPECT_EQ(SettingsRecord(v.live->settings).ownArmy, 1);
  EXPECT_EQ(LoadedDataIsGame(v.ctx), 1);
}

// The map has room for one player while two are present. The box is given that limit of 1, and the
// refusal comes before any table is changed.
TEST(ReadMap, OnALinkTheMapMustHaveRoomForThePlayers) {
  CorpsWorld src;
  src.SetArmy(1, 1, 1, 0);
  src.SetArmy(2, 0, 0, 0);
  const auto file = BuildMapFile(src, false);
  CorpsWorld w;
  w.services.isConnected = [] { return true; };
  w.services.countPresentPlayers = [] { return 2; };
  GameFileStorage before = *w.live;
  EXPECT_EQ(ReadMapOrGameFile(w.ctx, file.data(), file.size()), -1);
  ASSERT_EQ(w.stopBoxes.size(), 1u);
  EXPECT_EQ(w.stopBoxes[0], std::make_pair(int(kStrMapPlayersAtMost), 1));
  EXPECT_TRUE(SameStorage(*w.live, before));
}

// Byte offset of section i in a file.
size_t SectionOffset(const std::vector<uint8_t>& f, int i) {
  // A length word of 0 means the section is stored raw at its fixed size; any other value is its
  // coded length. Sections follow one another without gaps, so with a first length of 6 section 1
  // starts at 512 + 6 = 518.
  GameFileHeader h;
  LoadRecord(h, f.data());
  // The header of 256 bytes and four army records of 64 bytes come before the first section.
  size_t off = 512;
  for (int k = 0; k < i; ++k) off += h.sectionLength[k] ? h.sectionLength[k].get() : kSectionRawSize[k];
  return off;
}
void SetLength(std::vector<uint8_t>& f, int i, uint16_t v) {
  // The length words start at byte 144, two bytes each with the low byte first: section 4 is at
  // 152, and 7000 is stored as 0x58, 0x1B. Only the word changes; the data stays where it is.
  f[144 + 2 * i] = static_cast<uint8_t>(v);
  f[145 + 2 * i] = static_cast<uint8_t>(v >> 8);
}
// Stores section i of a save raw (expanding it when it is coded).
void MakeSectionRaw(std::vector<uint8_t>& f, int i) {
  GameFileHeader h;
  LoadRecord(h, f.data());
  const uint16_t len = h.sectionLength[i];
  if (len == 0) return;
  // The offset depends only on the lengths of earlier sections, so it stays right while this one
  // is replaced by a longer one.
  const size_t o = SectionOffset(f, i);
  const uint16_t rawSize = kSectionRawSize[i];
  std::vector<uint8_t> raw(rawSize);
  // The expansion must fill the raw size exactly, or the sections behind it would be found at the
  // wrong place.
  ASSERT_EQ(RunBlockCodec(1, len, rawSize, f.data() + o, raw.data()), rawSize);
  f.erase(f.begin() + o, f.begin() + o + len);
  f.insert(f.begin() + o, raw.begin(), raw.end());
  // Set last, because SectionOffset and the loader both take 0 as the sign of a raw section; the
  // bytes and the word have to agree again before the next call.
  SetLength(f, i, 0);
}
// Rewrites the stored unit table of a save (section 2 stored raw).
void PokeUnit(std::vector<uint8_t>& f, int unit, size_t field, uint8_t value) {
  // Unit records are 88 bytes: field 18 of unit 5 is byte 5 * 88 + 18 = 458 of the section. On a
  // coded section the same write would hit the packed stream.
  f[SectionOffset(f, 2) + unit * 88 + field] = value;
}

TEST(ReadGame, TruncatedAndCorruptedFilesAreRefusedWithTablesUnchanged) {
  TempDir dir;
  CorpsWorld w;
  w.FillGame();
  ASSERT_EQ(testing::StampAndSave(w.ctx, dir.path, 40), 0);
  auto good = dir.Read("MAP40.RQA");
  for (int i = 2; i < 5; ++i) MakeSectionRaw(good, i);  // so that single records can be poked
  GameFileHeader gh;
  LoadRecord(gh, good.data());
  // The cases depend on this mix: section 0 coded for the cuts and stream faults, sections 2 and 3
  // raw for changes to single records.
  ASSERT_NE(gh.sectionLength[0].get(), 0);  // coded
  ASSERT_EQ(gh.sectionLength[2].get(), 0);  // raw
  ASSERT_EQ(gh.sectionLength[3].get(), 0);

  using Mutate = std::function<void(std::vector<uint8_t>&)>;
  struct Case {
    const char* name;
    Mutate mutate;
    // The text number expected in the message list; 0 stands for a refusal that shows nothing.
    int message;
  } cases[] = {
      {"empty file", [](auto& f) { f.clear(); }, 0},
      {"half a header", [](auto& f) { f.resize(100); }, 0},
      {"header only", [](auto& f) { f.resize(256); }, 0},
      {"cut inside the armies", [](auto& f) { f.resize(400); }, 0},
      {"cut inside coded section 0", [](auto& f) { f.resize(520); }, 0},
      {"cut inside raw section 2", [](auto& f) { f.resize(SectionOffset(f, 2) + 1000); }, 0},
      {"cut inside section 4", [](auto& f) { f.resize(f.size() - 1); }, 0},
      {"bad magic", [](auto& f) { f[6] = 'A'; }, kStrNonstandardData},
      {"section length past the end", [](auto& f) { SetLength(f, 4, 7000); f.resize(SectionOffset(f, 4) + 100); }, 0},
      {"section length not below its raw size", [](auto& f) { SetLength(f, 0, 4096); }, kStrNonstandardData},
      {"coded section expands short",
       [](auto& f) {
         const size_t o = SectionOffset(f, 0);
         const uint8_t stream[] = {0x09, 0x09, 0x10, 0x0F, 0x0F, 0x00};  // 16 bytes, not 4096
         // The later sections are set aside before the file is cut, and their start is found with
         // the old length. Once SetLength has stored 6, the same call would point elsewhere.
         std::vector<uint8_t> rest(f.begin() + SectionOffset(f, 1), f.end());
         f.resize(o);
         f.insert(f.end(), stream, stream + 6);
         f.insert(f.end(), rest.begin(), rest.end());
         SetLength(f, 0, 6);
       },
       0},
      {"coded section without terminator", [](auto& f) { f[SectionOffset(f, 1) - 1] = 0x77; }, 0},
      {"unit row off the map", [](auto& f) { PokeUnit(f, 0, 17, 70); }, 0},
      {"unit type out of range", [](auto& f) { PokeUnit(f, 0, 24, 80); }, 0},
      {"unit pack out of range", [](auto& f) { PokeUnit(f, 0, 56, 12); }, 0},
      {"unit of the wrong army", [](auto& f) { PokeUnit(f, 0, 18, 3); }, 0},
      // Off the map, so that no flag of the map's cells tells it either.
      {"carried unit of another army in army 1's slots", [](auto& f) { PokeUnit(f, 5, 18, 3); }, 0},
      {"carried unit of army 2 in army 1's last slot",
       [](auto& f) {
         // Record 5 is copied to slot 49, the last of army 1's slots 0 to 49. Cargo places hold
         // the record number plus one, so 50 names it; the army byte is changed last, on the copy
         // alone.
         std::vector<uint8_t> u(f.begin() + SectionOffset(f, 2) + 5 * 88, f.begin() + SectionOffset(f, 2) + 6 * 88);
         std::copy(u.begin(), u.end(), f.begin() + SectionOffset(f, 2) + 49 * 88);
         PokeUnit(f, 0, 53, 50);  // unit 0's second cargo place names record 49
         PokeUnit(f, 49, 18, 2);
       },
       0},
      {"cargo reference out of range", [](auto& f) { PokeUnit(f, 0, 52, 230); }, 0},
      {"unit that carries itself", [](auto& f) { PokeUnit(f, 0, 52, 1); }, 0},
      {"carrier chain that does not end", [](auto& f) { PokeUnit(f, 0, 48, 4); }, 0},
      {"action queue entry 200", [](auto& f) { f[SectionOffset(f, 3) + 1536 + 10] = 200; }, 0},
      {"city entry off the map", [](auto& f) { f[SectionOffset(f, 3) + 1] = 64; }, 0},
      {"news event about unit 230", [](auto& f) { f[SectionOffset(f, 4) + 6] = 230; }, 0},
      {"weapon id beyond the catalogue", [](auto& f) { PokeUnit(f, 0, 19, 99); }, 0},
      {"army status out of range", [](auto& f) { f[256 + 17] = 9; }, 0},
      {"clock minute out of range", [](auto& f) { f[66] = 60; }, kStrNonstandardData},
      {"player army out of range", [](auto& f) { f[160 + 22] = 5; }, kStrNonstandardData},
      // The ally of a player record goes into the settings and every later save.
      {"ally army of the second player out of range", [](auto& f) { f[160 + 48 + 23] = 255; }, kStrNonstandardData},
  };
  for (const auto& c : cases) {
    auto f = good;
    c.mutate(f);
    CorpsWorld v;
    // A world that is still all defaults could hide a reset, so the own army and the terrain get
    // values that a cleared or half-loaded table would not have.
    SettingsRecord(v.live->settings).ownArmy = 4;
    std::memset(v.live->map.terrain, 2, 4096);
    GameFileStorage before = *v.live;
    EXPECT_EQ(ReadMapOrGameFile(v.ctx, f.data(), f.size()), -1) << c.name;
    EXPECT_TRUE(SameStorage(*v.live, before)) << c.name << ": live tables changed";
    // The list must hold exactly the one message, so a second box for the same fault fails too;
    // for the silent cases it must be empty.
    if (c.message) {
      EXPECT_EQ(v.messages, std::vector<int>{c.message}) << c.name;
    } else {
      EXPECT_TRUE(v.messages.empty()) << c.name;
    }
  }
  // The unspoiled file still loads after its sections were made raw, so the refusals above come
  // from the spoils and not from the conversion.
  CorpsWorld ok;
  EXPECT_EQ(ReadMapOrGameFile(ok.ctx, good.data(), good.size()), 0);
}

TEST(ReadMap, CorruptedMapsAreRefusedWithTablesUnchanged) {
  CorpsWorld src;
  src.SetArmy(1, 1, 1, 0);
  src.PlaceUnit(0, 1, 1, 1);
  // The raw form is used so that bytes 16 and 18 of the first unit can be changed in place; a load
  // without a spoil is covered by the tests above.
  const auto good = BuildMapFile(src, false);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> mutate;
  } cases[] = {
      {"cut inside the raw unit section", [](auto& f) { f.resize(f.size() - 10); }},
      {"cut inside section 1", [](auto& f) { f.resize(512 + 60); }},
      {"unit column beyond the map", [](auto& f) { f[SectionOffset(f, 2) + 16] = 64; }},
      {"unit section length past the end", [](auto& f) { SetLength(f, 2, 9000); }},
      {"army name without its terminator",
       [](auto& f) { std::memset(f.data() + kGameFileHeaderSize + sizeof(ArmyRecord), 'A', 17); }},
      {"army status 5", [](auto& f) { f[kGameFileHeaderSize + offsetof(ArmyRecord, status)] = 5; }},
      {"unit of another army in army 1's slots", [](auto& f) { f[SectionOffset(f, 2) + 18] = 3; }},
      {"ally army 5 in the player record", [](auto& f) { f[160 + 23] = 5; }},
  };
  for (const auto& c : cases) {
    auto f = good;
    c.mutate(f);
    CorpsWorld v;
    // No message is checked for maps, only the result and that the storage is the same byte for
    // byte.
    GameFileStorage before = *v.live;
    EXPECT_EQ(ReadMapOrGameFile(v.ctx, f.data(), f.size()), -1) << c.name;
    EXPECT_TRUE(SameStorage(*v.live, before)) << c.name;
  }
}

TEST(ScanMapFiles, KindsFollowTheLinkModeAndTheCorps) {
  TempDir dir;
  CorpsWorld w;
  w.FillGame();
  ASSERT_EQ(testing::StampAndSave(w.ctx, dir.path, 41), 0);  // standalone save of this corps
  CorpsWorld n;
  n.FillGame();
  // Both saves hold the same fixture corps. They differ in the link mode and in the second player,
  // which is what the scan has to tell apart.
  SettingsRecord(n.live->settings).linkMode = 1;
  std::memcpy(n.live->header.player[1].corpsName, "PEER", 4);
  ASSERT_EQ(testing::StampAndSave(n.ctx, dir.path, 42), 0);  // network save with peer "PEER"
  CorpsWorld m;
  m.SetArmy(1, 1, 1, 0);
  dir.Write("MAP03.RQA", BuildMapFile(m, false));
  // Two files that must not be listed: this one is too short for a header, and file 5 has a full
  // header whose bytes 4 and 6 are G and A, neither map nor game.
  dir.Write("MAP04.RQA", {'X', 'Q'});
  std::vector<uint8_t> foreign(256, 0);
  std::memcpy(foreign.data(), "RQ01GxA1", 8);
  dir.Write("MAP05.RQA", foreign);

  struct Case {
    const char* name;
    uint8_t linkMode;
    bool peerMatches;
    bool otherSortie;
    // Filter -1 lists both kinds, 0 only maps and 1 only games. With includeGames at 0 the games
    // are missing even under filter -1.
    int includeGames, filter;
    // The 8 in a kind marks a row that can't be loaded: 10 is the standalone save 2 plus 8, 14 the
    // network save 6 plus 8. The map shows 9 because the corps is on a sortie.
    std::vector<std::pair<int, int>> rows;  // (number, kind)
  } cases[] = {
      {"standalone, all", 0, false, false, 1, -1, {{3, 9}, {41, 2}, {42, 14}}},
      {"on a link, all", 1, true, false, 1, -1, {{3, 9}, {41, 10}, {42, 6}}},
      {"on a link, wrong peer", 1, false, false, 1, -1, {{3, 9}, {41, 10}, {42, 14}}},
      {"maps only", 0, false, false, 1, 0, {{3, 9}}},
      {"games only", 0, false, false, 1, 1, {{41, 2}, {42, 14}}},
      {"without games", 0, false, false, 0, -1, {{3, 9}}},
      {"another sortie", 0, false, true, 1, -1, {{3, 9}, {41, 10}, {42, 14}}},
  };
  for (const auto& c : cases) {
    CorpsWorld v;
    v.live->corps = w.live->corps;  // sortied on the saved game
    // One changed bit in the sortie stamp is enough to make it another sortie, so the corps' own
    // save 41 turns from 2 into 10.
    if (c.otherSortie) v.live->corps.sortieStamp[1] ^= 0x20;
    SettingsRecord(v.live->settings).linkMode = c.linkMode;
    if (c.peerMatches) std::memcpy(v.live->settings, n.live->header.player[1].corpsName, 22);
    MapDirectoryEntry rows[kMapDirectoryRows];
    // The rows start out non-zero, so the zero kind after the last row must have been written by
    // the scan.
    std::memset(rows, 0xAA, sizeof rows);
    const int count = ScanMapFiles(v.ctx, dir.path, c.includeGames, c.filter, rows);
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < count; ++i) got.emplace_back(rows[i].number, rows[i].kind);
    EXPECT_EQ(got, c.rows) << c.name;
    EXPECT_EQ(rows[count].kind, 0) << c.name;
  }
  // A waiting corps lists the map as loadable.
  CorpsWorld idle;
  MapDirectoryEntry rows[kMapDirectoryRows];
  ASSERT_EQ(ScanMapFiles(idle.ctx, dir.path, 0, 0, rows), 1);
  EXPECT_EQ(rows[0].kind, kDirKindMap);
  EXPECT_EQ(0, std::memcmp(rows[0].mapName, "FIXTURE", 7));
}

// A greyed saved game of the list says why it does not load: the refusal
// follows the same checks as the list's grey.
TEST(ScanMapFiles, TheRefusalOfAGreyedGameNamesItsReason) {
  TempDir dir;
  CorpsWorld w;
  w.FillGame();
  ASSERT_EQ(testing::StampAndSave(w.ctx, dir.path, 41), 0);  // standalone save of this corps
  CorpsWorld n;
  n.FillGame();
  SettingsRecord(n.live->settings).linkMode = 1;
  std::memcpy(n.live->header.player[1].corpsName, "PEER", 4);
  ASSERT_EQ(testing::StampAndSave(n.ctx, dir.path, 42), 0);  // network save with peer "PEER"
  struct Case {
    const char* name;
    uint8_t linkMode;
    bool peerMatches;
    // Changes the corps after it was copied from the save's owner and before the check; an empty
    // body leaves it matching.
    std::function<void(UserCorpsHeader&)> corps;
    int number;
    SavedGameRefusal want;
  } cases[] = {
      {"its own sortie", 0, false, [](UserCorpsHeader&) {}, 41, SavedGameRefusal::kNone},
      {"a network save alone", 0, false, [](UserCorpsHeader&) {}, 42, SavedGameRefusal::kOtherMode},
      {"a standalone save on a link", 1, true, [](UserCorpsHeader&) {}, 41, SavedGameRefusal::kOtherMode},
      {"the network save with its peer", 1, true, [](UserCorpsHeader&) {}, 42, SavedGameRefusal::kNone},
      {"the network save with another peer", 1, false, [](UserCorpsHeader&) {}, 42, SavedGameRefusal::kOtherPeer},
      {"another corps", 0, false, [](UserCorpsHeader& h) { h.corpsName[0] ^= 0x20; }, 41,
       SavedGameRefusal::kOtherCorps},
      {"the sortie called off",
       0, false,
       [](UserCorpsHeader& h) {
         // Calling off a sortie clears name, stamp and army together. The stamp then differs from
         // the save as in the next case, but the answer must be kSortieOver and not
         // kSortieElsewhere.
         std::memset(h.sortieMapName, 0, sizeof h.sortieMapName);
         std::memset(h.sortieStamp, 0, sizeof h.sortieStamp);
         h.sortieArmy = 0;
       },
       41, SavedGameRefusal::kSortieOver},
      {"a sortie in another game", 0, false, [](UserCorpsHeader& h) { h.sortieStamp[1] ^= 0x20; }, 41,
       SavedGameRefusal::kSortieElsewhere},
  };
  for (const auto& c : cases) {
    CorpsWorld v;
    v.live->corps = w.live->corps;
    // Set before the case's own change, so that the called-off sortie can put it back to 0.
    v.live->corps.sortieArmy = 1;
    c.corps(v.live->corps);
    SettingsRecord(v.live->settings).linkMode = c.linkMode;
    if (c.peerMatches) std::memcpy(v.live->settings, n.live->header.player[1].corpsName, 22);
    GameFileHeader h;
    ASSERT_TRUE(ReadGameFileHeader(dir.path, c.number, h)) << c.name;
    EXPECT_EQ(CheckSavedGame(v.ctx, h), c.want) << c.name;
    // The list greys exactly the refused games.
    MapDirectoryEntry rows[kMapDirectoryRows];
    const int count = ScanMapFiles(v.ctx, dir.path, 1, 1, rows);
    for (int i = 0; i < count; ++i) {
      if (rows[i].number != c.number) continue;
      // The refusal reason and the mark in the list are two separate answers; this ties them, so
      // that a game shown as loadable never meets a refusal and a greyed one always has a reason.
      EXPECT_EQ((rows[i].kind & kDirKindNotLoadable) != 0, c.want != SavedGameRefusal::kNone) << c.name;
    }
  }
}

// Every map that ships in the game folder loads with the shipped catalogues
// and survives the set-up.
TEST(ShippedMaps, EveryShippedMapLoads) {
  const std::string dir = std::string(DZ_GAME_DIR) + "/";
  WorldState world;
  world.dataDirectory = dir;
  // The unit types are read from the start of the file straight into the table. Without them no
  // map can be checked, so the test is skipped and not failed.
  if (!ReadDataFileRange(dir, "MARK.RQA", 0, &world.unitTypes, sizeof world.unitTypes))
    GTEST_SKIP() << "no unit types in " << dir;
  const long long weaponBytes = DataFileLength(dir, kWeaponFileName);
  int found = 0;
  for (int number = 1; number <= 50; ++number) {
    std::vector<uint8_t> bytes;
    GameFileSystem& fs = DefaultGameFileSystem();
    if (!fs.ReadAll(fs.Resolve(dir, FormatMapFileName("", number)), bytes)) continue;
    GameFileHeader h;
    // The header is copied from the first 256 bytes, so anything shorter has to be passed over
    // before LoadRecord.
    if (bytes.size() < 256) continue;
    LoadRecord(h, bytes.data());
    // Saved games share the numbered file names and may lie in the same folder; they belong to a
    // corps and are left out.
    if (ClassifyGameFileHeader(h) != GameFileKind::kMap) continue;
    ++found;
    CorpsWorld w;
    w.ctx.unitTypes = &world.unitTypes;
    // Records are 256 bytes and the first is the header, so a file of 2560 bytes gives 2560 / 256
    // - 1 = 9 weapons. The test for more than 256 keeps a missing or header-only file at 0 instead
    // of wrapping below it.
    w.weaponCount = weaponBytes > 256 ? static_cast<uint16_t>(weaponBytes / 256 - 1) : 0;
    w.services.loadWeapon = [&](int id, WeaponRecord& out) {
      return ReadDataFileRange(dir, kWeaponFileName, WeaponRecordOffset(id), &out, sizeof out);
    };
    // A failed load ends the test here, because the checks that follow read the tables it should
    // have filled.
    ASSERT_EQ(ReadMapOrGameFile(w.ctx, bytes.data(), bytes.size()), 0) << "map " << number;
    EXPECT_TRUE(ValidateLoadedCities(w.live->cities)) << number;
    int armies = 0;
    // Army records are 64 bytes apart and a status of 1 counts as playable; a map needs at least
    // two of them.
    for (int a = 0; a < 4; ++a) armies += w.live->armies[a * 64 + kArmyStatusByte] == 1;
    EXPECT_GE(armies, 2) << "map " << number << " has fewer than two playable armies";
    EXPECT_EQ(PrepareLoadedMap(w.ctx), 0) << number;
  }
  // If no map was found the loop has checked nothing, so the test reports itself as skipped and
  // not as passed.
  if (found == 0) GTEST_SKIP() << "no shipped maps in " << dir;
}

}  // namespace
}  // namespace dz
