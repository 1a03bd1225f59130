/*
 * Turns the live game tables into file images and hands them to the file system for replacement. A
 * slot save holds a header, the army table and a chain of sections, each packed or raw, with a
 * tail of link tables in a network game; a quick save copies the tables unpacked to fixed offsets.
 * Building either image also writes to the live header. Only the quick save stamps date and
 * settings itself, so a slot save carries whatever the header holds when it is built.
 */
#include "corps/save.h"

#include "corps/gamefile_load.h"
#include "corps/rle.h"
#include "platform/files.h"

namespace dz {

namespace {

// Grows the image when needed but never shrinks it, so the header can be written over the front of
// a finished image.
void PutBytes(std::vector<uint8_t>& out, size_t at, const void* src, size_t n) {
  if (out.size() < at + n) out.resize(at + n);
  std::memcpy(out.data() + at, src, n);
}

}  // namespace

void StampSaveHeader(GameFileContext& ctx) {
  GameFileHeader& h = *ctx.live.header;
  uint8_t now[6];
  ctx.services->LocalTime(now);
  for (int i = 0; i < 5; ++i) h.saveDate[i] = now[i];
  h.saveDate[5] = 0;
  h.saveDate[6] = 0;
  const GameFileSide& side = *ctx.live.side;
  const GameSettings& settings = SettingsRecord(ctx.live.settings);
  h.linkMode = settings.linkMode;
  // Record number 1 selects entry 0 and any other number entry 1; the other player's entry is left
  // alone.
  GamePlayerRecord& p = h.player[side.localRecordNumber == 1 ? 0 : 1];
  p.army = settings.ownArmy;
  p.allyArmy = settings.alliedArmy;
  p.optionBits = ctx.live.settings[kSettingsOptionBits];
  p.combatDisplay = ctx.live.settings[kSettingsCombatDisplay];
  p.hiddenNews = side.gameDispNews;
}

size_t BuildGameSaveImage(GameFileContext& ctx, std::vector<uint8_t>& out) {
  const GameFileTables& t = ctx.live;
  GameFileHeader& h = *t.header;
  const bool network = SettingsRecord(t.settings).linkMode != 0;
  std::memset(reinterpret_cast<uint8_t*>(&h) + 144, 0, 12);
  std::memcpy(h.magic, kSaveMagic, 8);
  if (network) {
    h.magic[2] = kNetworkSaveMagicByte2;
    // In a network game both player entries follow the army records, replacing the armies stamped
    // from the settings. Army numbers start at 1 and table rows at 0; if two armies name the same
    // commander, the higher number wins.
    for (int a = 1; a <= kArmyCount; ++a) {
      ArmyRecord r;
      LoadRecord(r, t.armies + (a - 1) * sizeof(ArmyRecord));
      const uint8_t commander = r.commander;
      if (commander == 1 || commander == 2) {
        h.player[commander - 1].army = static_cast<uint8_t>(a);
        h.player[commander - 1].allyArmy = r.ally;
      }
    }
  }
  out.assign(kFirstSectionOffset, 0);
  out.reserve(kFirstSectionOffset + 17600 + 4096 * 2 + kSection3Size + kSection4Size + kNetTailBytes);
  // The header goes in at offset 0 later, so it must not be larger than kArmyTableSize or it would
  // overwrite this table.
  PutBytes(out, kArmyTableSize, t.armies, kArmyTableSize);

  // Sections 3 and 4 join separate tables into one block, so a reader has to split them in this
  // same order.
  uint8_t section3[kSection3Size];
  std::memcpy(section3, t.cities, kCityTableBytes);
  std::memcpy(section3 + kCityTableBytes, t.actionQueue, kActionQueueBytes);
  std::memcpy(section3 + kCityTableBytes + kActionQueueBytes, t.queueFlags, kActionQueueBytes);
  uint8_t section4[kSection4Size];
  std::memcpy(section4, t.newsLog, kNewsLogBytes);
  std::memcpy(section4 + kNewsLogBytes, t.chatLog, kChatLogBytes);
  const uint8_t* sources[kGameFileSections] = {t.map->terrain, t.map->flags,
                                               reinterpret_cast<const uint8_t*>(t.units), section3, section4};
  // A network save leaves out the news and chat section; its tail carries the link's news and chat
  // blocks instead.
  const int sections = network ? 4 : 5;
  size_t off = kFirstSectionOffset;
  for (int i = 0; i < sections; ++i) {
    const uint16_t raw = kSectionRawSize[i];
    // Room for the raw size is enough for both forms, since the codec is limited to raw bytes as
    // well.
    out.resize(off + raw);
    const uint16_t n = CompressSaveBlock(kRunLengthCompressMode, raw, raw, sources[i], 0, out.data() + off);
    // kRunLengthFail is 0xFFFF and so never below raw, which sends a failed packing to the raw
    // branch. Length 0 marks a raw section: 1000 bytes packed to 300 store 300, while a result of
    // 1000 or a failure stores 0 and the plain bytes.
    if (n < raw) {
      h.sectionLength[i] = n;
      off += n;
    } else {
      h.sectionLength[i] = 0;
      std::memcpy(out.data() + off, sources[i], raw);
      off += raw;
    }
    // Cuts off the unused room so the next section starts right behind this one.
    out.resize(off);
  }
  // The loop skips this entry in a network save, so a length from an earlier load or save would
  // otherwise remain.
  h.sectionLength[4] = network ? 0 : h.sectionLength[4].get();
  // Written only now because the loop has just settled the section lengths.
  PutBytes(out, 0, &h, sizeof h);
  if (network) {
    const GameFileLink& link = ctx.link;
    out.resize(off + kNetTailBytes, 0);
    // A missing table leaves zeros, but the offset still advances, so the blocks after it keep
    // their places.
    if (link.armyNewsBlocks) std::memcpy(out.data() + off, link.armyNewsBlocks, kNetTailNewsBytes);
    off += kNetTailNewsBytes;
    if (link.armyChatLogs) std::memcpy(out.data() + off, link.armyChatLogs, kNetTailChatBytes);
    off += kNetTailChatBytes;
    if (link.linkTable) std::memcpy(out.data() + off, link.linkTable, kNetTailLinkBytes);
    off += kNetTailLinkBytes;
  }
  return off;
}

namespace {
// The message for a save that cannot start: free space that cannot be read
// because the folder is gone is no full disk.
int NoRoomMessage(const std::string& dir, int64_t free, int noSpace) {
  return free < 0 && !IsDirectory(dir.empty() ? "." : dir) ? kStrSaveFolderMissing : noSpace;
}
}  // namespace

int WriteGameSaveFile(GameFileContext& ctx, const std::string& dir, const std::string& name, GameFileSystem& fs) {
  std::vector<uint8_t> image;
  const size_t length = BuildGameSaveImage(ctx, image);
  const int64_t free = fs.FreeBytes(dir);
  // The sign is tested first, as a negative value cast to unsigned would look like ample space.
  // The image is already built here, so even a refused save has changed the live header.
  if (free < 0 || static_cast<uint64_t>(free) < length) {
    ctx.Message(NoRoomMessage(dir, free, kStrSaveNoSpace));
    return -1;
  }
  const int r = fs.ReplaceFile(fs.Resolve(dir, name), image.data(), length);
  return r == 0 ? 0 : -2;
}

int WriteGameSaveSlot(GameFileContext& ctx, const std::string& dir, int number, GameFileSystem& fs) {
  if (number < kFirstSaveSlot || number > kLastSaveSlot) return -2;
  return WriteGameSaveFile(ctx, dir, FormatMapFileName("", number), fs);
}

int ProbeSlotFile(const std::string& dir, int number, GameFileSystem& fs) {
  std::vector<uint8_t> b;
  if (!fs.ReadPrefix(fs.Resolve(dir, FormatMapFileName("", number)), 8, b)) return -1;
  // The size tests come before the indexing because the file may be shorter than 8 bytes. Byte 2
  // is not checked, so network and ordinary saves both give 1.
  if (b.size() < 2 || b[0] != 'R' || b[1] != 'Q') return -1;
  if (b.size() >= 7 && b[4] == 'G' && b[5] == 'A' && b[6] == 'M') return 1;
  return 0;
}

void BuildQuickSaveImage(GameFileContext& ctx, std::vector<uint8_t>& out) {
  const GameFileTables& t = ctx.live;
  // Stamp and magic must precede the header copy below, or the image would carry the old ones.
  StampSaveHeader(ctx);
  std::memcpy(t.header->magic, kQuickSaveMagic, 8);
  out.assign(kQuickSaveSize, 0);
  uint8_t* p = out.data();
  std::memcpy(p, t.header, sizeof(GameFileHeader));
  std::memcpy(p + kQuickOffArmies, t.armies, kArmyTableSize);
  std::memcpy(p + kQuickOffQueue, t.actionQueue, kActionQueueBytes);
  std::memcpy(p + kQuickOffQueueFlags, t.queueFlags, kActionQueueBytes);
  std::memcpy(p + kQuickOffCities, t.cities, kCityTableBytes);
  std::memcpy(p + kQuickOffMapGrid, t.map, sizeof(MapGrid));
  std::memcpy(p + kQuickOffUnits, t.units, sizeof(UnitTable));
  std::memcpy(p + kQuickOffCorpsHeader, t.corps, sizeof(UserCorpsHeader));
  std::memcpy(p + kQuickOffNewsLog, t.newsLog, kNewsLogBytes);
  std::memcpy(p + kQuickOffChatLog, t.chatLog, kChatLogBytes);
}

int WriteQuickSaveFile(GameFileContext& ctx, const std::string& dir, const std::string& name, GameFileSystem& fs) {
  // The size is fixed, so space is checked before building, and a refusal here leaves the live
  // header untouched.
  const int64_t free = fs.FreeBytes(dir);
  if (free < 0 || free < static_cast<int64_t>(kQuickSaveSize)) {
    ctx.Message(NoRoomMessage(dir, free, kStrQuickSaveNoSpace));
    return -1;
  }
  std::vector<uint8_t> image;
  BuildQuickSaveImage(ctx, image);
  return fs.ReplaceFile(fs.Resolve(dir, name), image.data(), image.size()) == 0 ? 0 : -1;
}

int QuickSaveGame(GameFileContext& ctx, const std::string& dir, GameFileSystem& fs) {
  return WriteQuickSaveFile(ctx, dir, kQuickSaveFileName, fs);
}

}  // namespace dz
