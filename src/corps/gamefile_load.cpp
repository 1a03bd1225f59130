/*
 * Turns the bytes of a map, a saved game or a quick save into the live game tables, and lists the
 * numbered files with a mark on those the local corps cannot load. Each reader checks the header,
 * fills a staging GameFileStorage that starts as a copy of the live tables, validates the staged
 * contents and copies them over the live tables only at the end. Corps name and creation stamp
 * decide throughout whose game a file is. For a network save the loading machine is made player
 * record 1 before anything is matched against the link, and the other armies' states are sent out
 * after the copy.
 */
#include "corps/gamefile_load.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "corps/gamefile_validate.h"
#include "corps/mapsetup.h"
#include "corps/rle.h"

namespace dz {

namespace {

bool SameBytes(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

// Name and creation stamp count together, so two corps of the same name are still told apart.
bool PlayerIsCorps(const GamePlayerRecord& p, const UserCorpsHeader& c) {
  return SameCorpsIdentity(c, p.corpsName, p.corpsStamp);
}

// Returns a copy: a change reaches the table only through StoreRecord, as CheckNetworkSave does
// with the player id.
LinkPlayerRecord LinkRecordAt(const uint8_t* table, int i) {
  LinkPlayerRecord r;
  LoadRecord(r, table + i * sizeof(LinkPlayerRecord));
  return r;
}

void LocalTime(const GameFileContext& ctx, uint8_t out[6]) { ctx.services->LocalTime(out); }

// Reads one section at off: raw (coded == 0) rawSize bytes, or coded bytes
// that must expand to exactly rawSize bytes.
bool ReadSection(const uint8_t* data, size_t size, size_t& off, uint16_t coded, uint8_t* dst,
                 uint32_t rawSize) {
  // Callers keep off at or below size, and off grows only by lengths found to fit, so the
  // subtraction cannot wrap.
  const size_t left = size - off;
  if (coded == 0) {
    if (left < rawSize) return false;
    std::memcpy(dst, data + off, rawSize);
    off += rawSize;
    return true;
  }
  if (left < coded) return false;
  // A coded section moves off by its coded length, not by its raw size: a terrain section coded in
  // 1000 bytes advances off by 1000 and must yield 4096. The largest raw size, 17600, fits the
  // 16-bit argument.
  const uint16_t n = RunBlockCodec(kRunLengthExpandMode, coded, static_cast<uint16_t>(rawSize), data + off, dst);
  if (n != rawSize) return false;
  off += coded;
  return true;
}

// Held apart from the staged tables until every check has passed, then handed to the link.
struct PendingNetwork {
  std::vector<uint8_t> news, chat, links;  // the raw tail of a network save
};

// Steps 9 and 11 of a network save that need the link: identity checks.
// Returns 0, or -1 after its message.
int CheckNetworkSave(const GameFileContext& ctx, const GameFileHeader& h, PendingNetwork& net) {
  uint8_t* saved = net.links.data();
  // The caller has already put the loader's player record first in h, so this asks whether the
  // loader's corps is also listed in the saved link table.
  bool holdsRecord1 = false;
  for (int i = 0; i < kLinkPlayerRecords; ++i) {
    const LinkPlayerRecord s = LinkRecordAt(saved, i);
    if (SameBytes(s.corpsName, h.player[0].corpsName, 16) && SameBytes(s.corpsStamp, h.player[0].corpsStamp, 6))
      holdsRecord1 = true;
  }
  // This machine becomes record 1, so the local corps must be record 1.
  if (!holdsRecord1 || !ctx.live.corps || !PlayerIsCorps(h.player[0], *ctx.live.corps)) {
    ctx.Message(kStrCorpsDataDiffers);
    return -1;
  }
  const uint8_t* live = ctx.link.linkTable;
  if (!live) {
    ctx.StopBox(kStrPeerDiffers, -1);
    return -1;
  }
  // Every named record (a name and a stamp) must be on the link; matches
  // are counted over the same records, so that a record with a name and no
  // stamp counts on neither side (read back from the live table, where it
  // would match itself, it would count once more than named).
  int matches = 0, named = 0;
  // Two named saved records A and B with only A on the link give named 2 and matches 1, and the
  // save is refused. The break below counts a saved record once, even if the live table holds its
  // corps twice.
  for (int i = 0; i < kLinkPlayerRecords; ++i) {
    LinkPlayerRecord s = LinkRecordAt(saved, i);
    const bool isNamed = s.corpsName[0] != 0 && s.corpsStamp[0] != 0;
    if (isNamed) ++named;
    if (s.corpsName[0] == 0) continue;
    for (int j = 0; j < kLinkPlayerRecords; ++j) {
      const LinkPlayerRecord l = LinkRecordAt(live, j);
      if (l.corpsName[0] == 0) continue;  // not present
      if (SameBytes(s.corpsName, l.corpsName, 16) && SameBytes(s.corpsStamp, l.corpsStamp, 6)) {
        // The id comes from the live link, because the caller later puts this saved table in place
        // of the live one.
        s.playerId = l.playerId;
        StoreRecord(s, saved + i * sizeof(LinkPlayerRecord));
        if (isNamed) ++matches;
        break;
      }
    }
  }
  // One live record with the save's start stamp is enough, whatever its name; without one the link
  // is not set up for this game.
  bool stampFound = false;
  for (int j = 0; j < kLinkPlayerRecords; ++j)
    stampFound = stampFound || SameBytes(LinkRecordAt(live, j).gameStamp, h.startStamp, 4);
  if (matches != named || !stampFound) {
    ctx.StopBox(kStrPeerDiffers, -1);
    return -1;
  }
  return 0;
}

// The loading machine becomes record 1 of a network save. A save written
// on the machine that was record 2 lists that corps second: its two player
// records and the commanders of the armies change places, so that every
// corps keeps its own army whichever machine loads.
void MakeLoaderRecordOne(GameFileHeader& h, uint8_t armies[kArmyTableSize]) {
  std::swap(h.player[0], h.player[1]);
  for (int a = 0; a < kArmyCount; ++a) {
    uint8_t& c = armies[a * sizeof(ArmyRecord) + kArmyCommanderByte];
    // 3 - c turns 1 into 2 and 2 into 1. Other values stay, so an army without a commander (0)
    // remains without one.
    if (c == 1 || c == 2) c = static_cast<uint8_t>(3 - c);
  }
}

// Step 12: shown flags of the units the local side sees.
void MarkShownUnits(GameFileStorage& s) {
  // Bits 4 to 6 come from the file and are dropped; the other five bits keep their saved values.
  for (uint8_t& f : s.map.flags) f &= static_cast<uint8_t>(~0x70);
  // The caller must have set the own and allied army from the save's player record by now, or the
  // units would be marked for the wrong side's view.
  const uint8_t view = static_cast<uint8_t>(ArmyBit(SettingsRecord(s.settings).ownArmy) | ArmyBit(SettingsRecord(s.settings).alliedArmy));
  for (const UnitRecord& u : s.units.units) {
    if (u.members == 0 || !u.OnMap()) continue;
    if (u.seenBy & view) s.map.flags[u.CellIndex()] |= kFlagShown;
  }
}

}  // namespace

std::string FormatMapFileName(const std::string& dir, int number) {
  // Clamping keeps the name at two digits: 7 gives MAP07.RQA and 120 gives MAP99.RQA.
  const int n = std::clamp(number, 0, 99);
  std::string name = "MAP";
  name += static_cast<char>('0' + n / 10);
  name += static_cast<char>('0' + n % 10);
  name += ".RQA";
  return dir + name;
}

// Tests run from general to particular (mode, corps, peer, sortie), and the first that fails names
// the refusal.
SavedGameRefusal CheckSavedGame(const GameFileContext& ctx, const GameFileHeader& h) {
  const UserCorpsHeader* corps = ctx.live.corps;
  const uint8_t linkMode = ctx.live.settings ? SettingsRecord(ctx.live.settings).linkMode : 0;
  const bool network = h.linkMode != 0;
  // Only zero against nonzero counts: a save made in link mode 1 passes this test on a machine in
  // link mode 2.
  if (network != (linkMode != 0)) return SavedGameRefusal::kOtherMode;
  if (!corps) return SavedGameRefusal::kOtherCorps;
  int own = -1;
  if (PlayerIsCorps(h.player[0], *corps))
    own = 0;
  else if (PlayerIsCorps(h.player[1], *corps))
    own = 1;
  // A network save loads on either player's machine (the reader makes the
  // loader record 1).
  if (own < 0) return SavedGameRefusal::kOtherCorps;
  // own is 0 or 1 here, so 1 - own is the other player. The settings hold the peer's identity as
  // 16 name bytes followed by 6 stamp bytes.
  if (linkMode != 0 && ctx.live.settings) {
    const GamePlayerRecord& other = h.player[1 - own];
    if (!SameBytes(other.corpsName, ctx.live.settings + kSettingsPeerIdentity, 16) ||
        !SameBytes(other.corpsStamp, ctx.live.settings + kSettingsPeerIdentity + 16, 6))
      return SavedGameRefusal::kOtherPeer;
  }
  // The corps header remembers one sortie by map name and start stamp. On a mismatch, sortie army
  // 0 means the corps is out nowhere, and any other value means it is out in another game.
  if (!SameBytes(h.mapName, corps->sortieMapName, 16) || !SameBytes(h.startStamp, corps->sortieStamp, 4))
    return corps->sortieArmy == 0 ? SavedGameRefusal::kSortieOver : SavedGameRefusal::kSortieElsewhere;
  return SavedGameRefusal::kNone;
}

// ReadPrefix may return fewer bytes than asked, so the length is checked before h is filled. h
// changes only on success, and its magic is not examined here; that is left to the caller.
bool ReadGameFileHeader(const std::string& dir, int number, GameFileHeader& h, GameFileSystem& fs) {
  std::vector<uint8_t> bytes;
  if (!fs.ReadPrefix(fs.Resolve(dir, FormatMapFileName("", number)), sizeof(GameFileHeader), bytes)) return false;
  if (bytes.size() < sizeof(GameFileHeader)) return false;
  LoadRecord(h, bytes.data());
  return true;
}

int ScanMapFiles(const GameFileContext& ctx, const std::string& dir, int includeGames, int kindFilter,
                 MapDirectoryEntry rows[kMapDirectoryRows], GameFileSystem& fs) {
  // Kind 0 ends the list, so old rows must not remain behind the new ones. With all 50 rows filled
  // there is no end row, and the returned count is the bound.
  for (int i = 0; i < kMapDirectoryRows; ++i) rows[i].kind = 0;
  const int limit = includeGames ? kMapDirectoryRows : 32;
  const UserCorpsHeader* corps = ctx.live.corps;
  int count = 0;
  std::vector<uint8_t> bytes;
  for (int number = kFirstMapNumber; number <= kLastMapNumber && count < limit; ++number) {
    const std::string name = FormatMapFileName("", number);
    // Missing and short files are skipped without leaving a gap, so a row's index is not its file
    // number: if MAP03.RQA is the first file found, it is row 0 with number 3.
    if (!fs.ReadPrefix(fs.Resolve(dir, name), sizeof(GameFileHeader), bytes)) continue;
    if (bytes.size() < sizeof(GameFileHeader)) continue;
    GameFileHeader h;
    LoadRecord(h, bytes.data());
    if (h.magic[0] != 'R' || h.magic[1] != 'Q') continue;
    const GameFileKind kind = ClassifyGameFileHeader(h);
    uint8_t k = 0;
    if (kind == GameFileKind::kMap) {
      // Filter -1 takes both kinds, 0 maps only and 1 games only; games also need includeGames.
      if (kindFilter != -1 && kindFilter != 0) continue;
      k = kDirKindMap;
      // A corps that is already out on a sortie cannot start another map. The row stays in the
      // list with the mark added, as kind 1 + 8 = 9.
      if (corps && corps->sortieArmy != 0) k |= kDirKindNotLoadable;
    } else if (kind == GameFileKind::kGame) {
      if ((kindFilter != -1 && kindFilter != 1) || !includeGames) continue;
      k = h.linkMode != 0 ? (kDirKindGame | kDirKindNetwork) : kDirKindGame;
      if (CheckSavedGame(ctx, h) != SavedGameRefusal::kNone) k |= kDirKindNotLoadable;
    } else {
      continue;
    }
    MapDirectoryEntry& row = rows[count++];
    row.kind = k;
    row.number = static_cast<uint8_t>(number);
    std::memcpy(row.saveDate, h.saveDate, 6);
    std::memcpy(row.mapName, h.mapName, 16);
    std::memcpy(row.comment, h.comment, 32);
  }
  return count;
}

// Returns 0 when the live tables hold the new state and -1 on refusal. Some refusals show a
// message first, while damaged contents mostly return without one.
int ReadMapOrGameFile(GameFileContext& ctx, const uint8_t* data, size_t size) {
  const GameFileTables& live = ctx.live;
  if (size < sizeof(GameFileHeader)) return -1;
  GameFileHeader h;
  LoadRecord(h, data);
  const GameFileKind kind = ClassifyGameFileHeader(h);
  if (kind == GameFileKind::kOther || !ValidateGameFileHeader(h, kind)) {
    ctx.Message(kStrNonstandardData);
    return -1;
  }
  const bool network = kind == GameFileKind::kGame && h.linkMode != 0;
  uint8_t localRecord = 1;
  // A network save is played by its two machines: without a link it would
  // be a link game with nobody to send to (the list shows it greyed).
  if (network && !ctx.services->IsConnected()) {
    ctx.StopBox(kStrPeerDiffers, -1);
    return -1;
  }
  // Only noted here: the swap also changes the commanders in the army table, which has not been
  // read yet.
  const bool loaderSecond =
      network && !PlayerIsCorps(h.player[0], *live.corps) && PlayerIsCorps(h.player[1], *live.corps);
  // A standalone save keeps its player order, and the local machine takes whichever record holds
  // its corps.
  if (kind == GameFileKind::kGame && !network) {
    if (PlayerIsCorps(h.player[0], *live.corps)) {
      localRecord = 1;
    } else if (PlayerIsCorps(h.player[1], *live.corps)) {
      localRecord = 2;
    } else {
      ctx.Message(kStrCorpsDataDiffers);
      return -1;
    }
  }

  auto staging = std::make_unique<GameFileStorage>();
  GameFileStorage& s = *staging;
  // Starting from the live tables supplies what the file does not set, such as the link mode and
  // the corps header that later steps compare with.
  s.CopyFrom(live);
  s.header = h;
  size_t off = kGameFileHeaderSize;
  if (size - off < kArmyTableSize) return -1;
  std::memcpy(s.armies, data + off, kArmyTableSize);
  off += kArmyTableSize;
  if (!ValidateArmyRecords(s.armies)) return -1;
  if (loaderSecond) {
    // h and the staged header must both hold the new order: CheckNetworkSave reads h, and the
    // later steps read s.header.
    MakeLoaderRecordOne(h, s.armies);
    s.header = h;
  }

  // A map may be started by fewer players than it has active armies, but a saved game needs one
  // player for each commanded army. With 2 such armies and 1 player present, the map goes on and
  // the save is refused.
  if (ctx.services->IsConnected()) {
    int active = 0, commanded = 0;
    for (int a = 0; a < kArmyCount; ++a) {
      ArmyRecord r;
      LoadRecord(r, s.armies + a * sizeof(ArmyRecord));
      if (r.status == kArmyActive) ++active;
      if (r.commander != 0) ++commanded;
    }
    const int present = ctx.services->CountPresentPlayers();
    if (kind == GameFileKind::kMap && present > active) {
      ctx.StopBox(kStrMapPlayersAtMost, active);
      return -1;
    }
    if (kind == GameFileKind::kGame && present != commanded) {
      ctx.StopBox(kStrMapPlayersExactly, commanded);
      return -1;
    }
  }

  if (kind == GameFileKind::kMap) {
    std::memset(s.map.flags, 0, sizeof s.map.flags);
    std::memset(s.map.sight, 0, sizeof s.map.sight);
    std::memset(s.actionQueue, 0, sizeof s.actionQueue);
    std::memset(s.queueFlags, 0, sizeof s.queueFlags);
    // A map may end before its unit section, and its raw form fills only part of each army's
    // records, so units of the running game would otherwise survive.
    std::memset(&s.units, 0, sizeof s.units);
    if (!ReadSection(data, size, off, h.sectionLength[0], s.map.terrain, kMapCells)) return -1;
    if (!ReadSection(data, size, off, h.sectionLength[1], s.zones.cells, kMapCells)) return -1;
    if (off < size) {  // a map may end after section 1: no units
      if (h.sectionLength[2] != 0) {
        if (!ReadSection(data, size, off, h.sectionLength[2], reinterpret_cast<uint8_t*>(&s.units),
                         sizeof s.units))
          return -1;
      } else {
        // Raw units come as 4 blocks of 3520 bytes, 14080 in all, not as the full table of 17600.
        // Each block goes to the start of its army's range, and the rest of that range stays zero.
        if (size - off < kMapRawUnitSection) return -1;
        for (int a = 0; a < kArmyCount; ++a) {
          std::memcpy(&s.units.units[a * kUnitsPerArmy], data + off, kMapRawUnitBlock);
          off += kMapRawUnitBlock;
        }
      }
    }
    if (!ValidateLoadedUnits(s.units, ctx.WeaponCount())) return -1;
    // Bytes 144 to 159 are the section lengths and the padding after them; they describe the file
    // and mean nothing to a running game.
    std::memset(reinterpret_cast<uint8_t*>(&s.header) + 144, 0, 16);
    if (InitUnitsAfterMapLoad(ctx, s.Bind()) != 0) return -1;
    std::memset(s.newsLog, 0, sizeof s.newsLog);
    // A map file carries no city table. It is made from the map here and must exist before the
    // placement check, which takes it.
    BuildFacilityList(s.cities, s.map);
    if (!ValidateLoadedPlacement(s.units, s.map, s.cities, s.armies)) return -1;
    // Bytes 64 to 67 are elapsed hours, minute and queue position; position 0 has the queue
    // rebuilt at the next tick. The hour of day in byte 68 stays as the map gives it.
    std::memset(reinterpret_cast<uint8_t*>(&s.header) + 64, 0, 4);
    s.header.linkMode = SettingsRecord(s.settings).linkMode;
    uint8_t now[6];
    LocalTime(ctx, now);
    // Day, hour, minute and second form the stamp by which later loads recognise this game.
    s.header.startStamp[0] = now[2];
    s.header.startStamp[1] = now[3];
    s.header.startStamp[2] = now[4];
    s.header.startStamp[3] = now[5];
    // In link modes 2 and 4 the local corps is record 2, otherwise record 1. For record 2 the
    // indexes below are player[1] for mine and player[0] for the other; for record 1 they are
    // reversed.
    const int rec = (SettingsRecord(s.settings).linkMode == 2 || SettingsRecord(s.settings).linkMode == 4) ? 2 : 1;
    GamePlayerRecord& mine = s.header.player[rec - 1];
    GamePlayerRecord& other = s.header.player[2 - rec];
    std::memcpy(mine.corpsName, s.corps.corpsName, 16);
    std::memcpy(mine.corpsStamp, s.corps.creationStamp, 6);
    std::memcpy(other.corpsName, s.settings + kSettingsPeerIdentity, 16);
    std::memcpy(other.corpsStamp, s.settings + kSettingsPeerIdentity + 16, 6);
    s.side.localRecordNumber = static_cast<uint8_t>(rec);
    s.CopyTo(live);
    return 0;
  }

  // A saved game.
  uint8_t section3[kSection3Size];
  if (!ReadSection(data, size, off, h.sectionLength[0], s.map.terrain, kMapCells)) return -1;
  // A saved game keeps the map flags in the section where a map file keeps its deployment zones.
  if (!ReadSection(data, size, off, h.sectionLength[1], s.map.flags, kMapCells)) return -1;
  if (!ReadSection(data, size, off, h.sectionLength[2], reinterpret_cast<uint8_t*>(&s.units), sizeof s.units))
    return -1;
  if (!ReadSection(data, size, off, h.sectionLength[3], section3, kSection3Size)) return -1;
  // The cities start at byte 0, the queue at 1536 and its flags at 1736, which makes up the 1936
  // bytes.
  std::memcpy(&s.cities, section3, kCityTableBytes);
  std::memcpy(s.actionQueue, section3 + kCityTableBytes, kActionQueueBytes);
  std::memcpy(s.queueFlags, section3 + kCityTableBytes + kActionQueueBytes, kActionQueueBytes);

  PendingNetwork net;
  if (!network) {
    uint8_t section4[kSection4Size];
    if (!ReadSection(data, size, off, h.sectionLength[4], section4, kSection4Size)) return -1;
    std::memcpy(s.newsLog, section4, kNewsLogBytes);
    std::memcpy(s.chatLog, section4 + kNewsLogBytes, kChatLogBytes);
  } else {
    // One test covers all three copies: 32768 bytes of news blocks, 2048 of chat and 148 of link
    // records.
    if (size - off < kNetTailBytes) return -1;
    net.news.assign(data + off, data + off + kNetTailNewsBytes);
    off += kNetTailNewsBytes;
    net.chat.assign(data + off, data + off + kNetTailChatBytes);
    off += kNetTailChatBytes;
    net.links.assign(data + off, data + off + kNetTailLinkBytes);
    off += kNetTailLinkBytes;
    if (CheckNetworkSave(ctx, h, net) != 0) return -1;
    // Every army's news goes to its player and back into the next save:
    // each block is checked as the own army's is.
    for (int a = 0; a < kArmyCount; ++a)
      if (!ValidateNewsEvents(net.news.data() + a * kArmyNewsBlockBytes)) return -1;
    localRecord = 1;
  }

  // The header, not the live settings, decides which army the local player commands after the
  // load.
  const GamePlayerRecord& me = s.header.player[localRecord - 1];
  s.side.localRecordNumber = localRecord;
  SettingsRecord(s.settings).ownArmy = me.army;
  SettingsRecord(s.settings).alliedArmy = me.allyArmy;
  s.settings[kSettingsCombatDisplay] = me.combatDisplay;

  if (network) {
    // The army number becomes a block index below, so 0 or anything above 4 must stop here.
    const int own = SettingsRecord(s.settings).ownArmy;
    if (own < 1 || own > 4) return -1;
    const uint8_t* block = net.news.data() + (own - 1) * kArmyNewsBlockBytes;
    std::memcpy(s.newsLog, block, kNewsLogBytes);
    UserCorpsHeader corps;
    // The block of army 3 starts at 2 x 8192 = 16384, and its corps header lies 7168 + 512 = 7680
    // bytes further on.
    LoadRecord(corps, block + kNewsLogBytes + kChatLogBytes);
    // s.corps still holds the live corps at this point, so it must be compared before it is
    // replaced.
    if (!ValidateLoadedCorpsHeader(corps, ctx.WeaponCount()) ||
        !SameCorpsIdentity(corps, s.corps.corpsName, s.corps.creationStamp))
      return -1;
    s.corps = corps;
    std::memcpy(s.chatLog, net.chat.data() + (own - 1) * kChatLogBytes, kChatLogBytes);
    // After the reordering the partner is the second player record on whichever machine loads.
    SettingsRecord(s.settings).partnerArmy = s.header.player[1].army;
  }

  if (!ValidateLoadedUnits(s.units, ctx.WeaponCount()) || !ValidateLoadedCities(s.cities) ||
      !ValidateLoadedPlacement(s.units, s.map, s.cities, s.armies) || !ValidateQueueEntries(s.actionQueue) ||
      !ValidateNewsEvents(s.newsLog))
    return -1;
  // Unit cells index the map flags here, so this comes after the placement check.
  MarkShownUnits(s);
  s.CopyTo(live);

  if (network) {
    if (ctx.link.armyNewsBlocks) std::memcpy(ctx.link.armyNewsBlocks, net.news.data(), kNetTailNewsBytes);
    if (ctx.link.armyChatLogs) std::memcpy(ctx.link.armyChatLogs, net.chat.data(), kNetTailChatBytes);
    for (int i = 0; i < kLinkPlayerRecords; ++i) {
      const LinkPlayerRecord r = LinkRecordAt(net.links.data(), i);
      const int army = r.army;
      // Passes over empty places, army numbers that cannot index a block, and the loader's own
      // army, whose state is already in the live tables.
      if (r.corpsName[0] == 0 || army < 1 || army > 4 || army == SettingsRecord(s.settings).ownArmy) continue;
      if (r.armyDone.get() != 0) continue;
      // Each receiver gets a header of its own, with itself as player record 2 and the loader
      // still as record 1; the live header is not touched.
      GameFileHeader copy = *live.header;
      GamePlayerRecord& p = copy.player[1];
      std::memcpy(p.corpsName, r.corpsName, 16);
      std::memcpy(p.corpsStamp, r.corpsStamp, 6);
      p.army = r.army;
      p.allyArmy = r.ally;
      p.optionBits = r.optionBits;
      p.combatDisplay = r.combatDisplay;
      ctx.services->SendFullState(copy, net.news.data() + (army - 1) * kArmyNewsBlockBytes,
                             net.chat.data() + (army - 1) * kChatLogBytes);
    }
    if (ctx.link.linkTable) std::memcpy(ctx.link.linkTable, net.links.data(), kNetTailLinkBytes);
  }
  return 0;
}

// ReadAll's default limit of 1 MiB applies. A missing or larger file returns -1 without a message.
int LoadMapOrGameFile(GameFileContext& ctx, const std::string& dir, int number, GameFileSystem& fs) {
  std::vector<uint8_t> bytes;
  if (!fs.ReadAll(fs.Resolve(dir, FormatMapFileName("", number)), bytes)) return -1;
  return ReadMapOrGameFile(ctx, bytes.data(), bytes.size());
}

// Corps and start stamp are tested before the full length, so a quick save of another corps or
// sortie gets its own message even when it is cut short.
int ReadQuickSaveBytes(GameFileContext& ctx, const uint8_t* data, size_t size) {
  const GameFileTables& live = ctx.live;
  if (size < sizeof(GameFileHeader)) return -1;
  GameFileHeader h;
  LoadRecord(h, data);
  if (!PlayerIsCorps(h.player[0], *live.corps)) {
    ctx.Message(kStrUserDataDiffers);
    return -1;
  }
  if (!SameBytes(live.corps->sortieStamp, h.startStamp, 4)) {
    ctx.Message(kStrStartDateDiffers);
    return -1;
  }
  // The layout is fixed, so this one test covers every copy below. Bytes beyond 40272 are ignored.
  if (size < kQuickSaveSize) return -1;
  // The quick save is a game: a header of another kind would leave the
  // live tables classified as neither map nor game.
  if (ClassifyGameFileHeader(h) != GameFileKind::kGame || !ValidateGameFileHeader(h, GameFileKind::kGame, false))
    return -1;
  // The reader takes the saved link mode; with no link that would be a link
  // game without its partner (and its saves network saves).
  if (h.linkMode != 0 && !ctx.services->IsConnected()) return -1;
  auto staging = std::make_unique<GameFileStorage>();
  GameFileStorage& s = *staging;
  s.CopyFrom(live);
  s.header = h;
  std::memcpy(s.armies, data + kQuickOffArmies, kArmyTableSize);
  std::memcpy(s.actionQueue, data + kQuickOffQueue, kActionQueueBytes);
  std::memcpy(s.queueFlags, data + kQuickOffQueueFlags, kActionQueueBytes);
  std::memcpy(&s.cities, data + kQuickOffCities, kCityTableBytes);
  // The whole grid comes back as saved, flags and sight included, so the shown marks are not
  // worked out again as they are for a saved game.
  std::memcpy(&s.map, data + kQuickOffMapGrid, sizeof s.map);
  std::memcpy(&s.units, data + kQuickOffUnits, sizeof s.units);
  LoadRecord(s.corps, data + kQuickOffCorpsHeader);
  std::memcpy(s.newsLog, data + kQuickOffNewsLog, kNewsLogBytes);
  std::memcpy(s.chatLog, data + kQuickOffChatLog, kChatLogBytes);
  // The staged corps header now comes from the file, so its identity is tested too; the test at
  // the top covered only the player record.
  if (!ValidateArmyRecords(s.armies) || !ValidateQueueEntries(s.actionQueue) || !ValidateLoadedCities(s.cities) ||
      !ValidateLoadedUnits(s.units, ctx.WeaponCount()) || !ValidateLoadedPlacement(s.units, s.map, s.cities, s.armies) ||
      !ValidateLoadedCorpsHeader(s.corps, ctx.WeaponCount()) || !ValidateNewsEvents(s.newsLog) ||
      !SameCorpsIdentity(s.corps, live.corps->corpsName, live.corps->creationStamp))
    return -1;
  // The identity check above proved that this machine is record 1.
  s.side.setupProgressFlags = 255;
  s.side.localRecordNumber = 1;
  SettingsRecord(s.settings).ownArmy = h.player[0].army;
  SettingsRecord(s.settings).alliedArmy = h.player[0].allyArmy;
  s.settings[kSettingsCombatDisplay] = h.player[0].combatDisplay;
  SettingsRecord(s.settings).linkMode = h.linkMode;
  s.CopyTo(live);
  return 0;
}

// Unlike LoadMapOrGameFile, this tells the player when the file cannot be read.
int ReadQuickSaveFile(GameFileContext& ctx, const std::string& dir, const std::string& name, GameFileSystem& fs) {
  std::vector<uint8_t> bytes;
  if (!fs.ReadAll(fs.Resolve(dir, name), bytes)) {
    ctx.Message(kStrNoQuickSave);
    return -1;
  }
  return ReadQuickSaveBytes(ctx, bytes.data(), bytes.size());
}

int QuickLoad(GameFileContext& ctx, const std::string& dir, GameFileSystem& fs) {
  return ReadQuickSaveFile(ctx, dir, kQuickSaveFileName, fs);
}

// A connected machine that is not the master answers 1 whatever its header says. Elsewhere only a
// map header gives 0, so an unknown kind counts as a game.
int LoadedDataIsGame(const GameFileContext& ctx) {
  if (ctx.services->IsConnected() && !ctx.services->IsMaster()) return 1;
  return ClassifyGameFileHeader(*ctx.live.header) == GameFileKind::kMap ? 0 : 1;
}

}  // namespace dz
