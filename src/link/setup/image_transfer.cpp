/*
 * Moves a map or game between linked machines by copying the live tables into one flat buffer,
 * run-length coding it and sending it block by block under two-letter codes. Sender and receiver
 * are mirror images: the codes one side writes are those the other waits for, so their order must
 * change on both sides together. Received bytes stay in staging until length, expansion, header
 * and records have passed, and are then copied to the live tables in one step. A full state
 * arrives separately, through TakeFullState, and its counter tells ReceiveGameImage to keep the
 * header and logs already taken. Single set-up records use the same link with a lighter exchange.
 */
#include "link/setup/image_transfer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "corps/gamefile_validate.h"
#include "corps/rle.h"
#include "link/session/game_link.h"
#include "link/session/link_bytes.h"
#include "link/session/peer_handshake.h"
#include "link/setup/setup_codes.h"
#include "platform/clock.h"
#include "records/army_record.h"
#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/message_box.h"
#include "screen/raster.h"
#include "shell/pages.h"
#include "shell/res_strings.h"
#include "shell/shell_state.h"

namespace dz::link {

namespace {


// The tables of an image at their offsets: (offset, size) of each part.
struct ImagePart {
  size_t offset;
  size_t size;
};
constexpr ImagePart kHeaderPart{kImageOffHeader, sizeof(GameFileHeader)};
constexpr ImagePart kArmiesPart{kImageOffArmies, kArmyTableSize};
constexpr ImagePart kCitiesPart{kImageOffCities, sizeof(CityTable)};
constexpr ImagePart kTerrainPart{kImageOffTerrain, kMapCells};
constexpr ImagePart kFlagsPart{kImageOffFlags, kMapCells};
constexpr ImagePart kZonesPart{kImageOffZones, sizeof(DeployZoneTable)};
constexpr ImagePart kUnitsPart{kImageOffUnits, sizeof(UnitTable)};
constexpr ImagePart kNewsPart{kImageOffNews, kNewsLogBytes};
constexpr ImagePart kChatPart{kImageOffChat, kChatLogBytes};
// These hold the layout together at compile time: a table that changes size would otherwise
// overlap its neighbour or leave the image with another length. For example, units start at 14336
// and must end at 31936, exactly where a map image ends.
static_assert(kCitiesPart.offset + kCitiesPart.size == kImageOffTerrain);
static_assert(kZonesPart.offset + kZonesPart.size == kImageOffUnits);
static_assert(kUnitsPart.offset + kUnitsPart.size == kMapImageBytes);
static_assert(kChatPart.offset + kChatPart.size == kGameImageBytes);

// Put and Get copy without a bounds check, so the image must already have the full size of a kind
// that contains the part. The news and chat parts lie beyond the end of a map image.
void Put(std::vector<uint8_t>& image, ImagePart p, const void* from) { std::memcpy(image.data() + p.offset, from, p.size); }
void Get(const std::vector<uint8_t>& image, ImagePart p, void* to) { std::memcpy(to, image.data() + p.offset, p.size); }

// The full state's body: header, news area, chat buffer, reserved.
constexpr size_t kFullHeaderOff = 0;
constexpr size_t kFullNewsOff = 256;
// The chat buffer here is separate from the one inside the news area, which is why the body has
// two chat offsets.
constexpr size_t kFullChatOff = 256 + kNewsAreaBytes;
// Inside a news area: news log, chat buffer, corps header, unused.
constexpr size_t kAreaCorpsOff = kNewsLogBytes + kChatLogBytes;

// An identity is 16 name bytes followed by 6 stamp bytes, compared raw. Bytes after the end of a
// shorter name count too, so two names that print alike can still differ here.
bool SameIdentity(const GamePlayerRecord& p, const uint8_t identity[22]) {
  return std::memcmp(p.corpsName, identity, 16) == 0 && std::memcmp(p.corpsStamp, identity + 16, 6) == 0;
}

void CorpsIdentity(const UserCorpsHeader& c, uint8_t out[22]) {
  std::memcpy(out, c.corpsName, 16);
  std::memcpy(out + 16, c.creationStamp, 6);
}

}  // namespace

// ---------------------------------------------------------------- the image

std::vector<uint8_t> BuildLinkImage(const GameFileTables& t, ImageKind kind) {
  // Starting from zeros gives a fixed value to any byte that no part covers.
  std::vector<uint8_t> image(ImageBytes(kind), 0);
  Put(image, kHeaderPart, t.header);
  Put(image, kArmiesPart, t.armies);
  Put(image, kCitiesPart, t.cities);
  Put(image, kTerrainPart, t.map->terrain);
  Put(image, kFlagsPart, t.map->flags);
  Put(image, kZonesPart, t.zones);
  Put(image, kUnitsPart, t.units);
  // A map image stops at 31936, the offset where the news part begins, so these two copies would
  // run past its end.
  if (kind == ImageKind::kGame) {
    Put(image, kNewsPart, t.newsLog);
    Put(image, kChatPart, t.chatLog);
  }
  return image;
}

std::vector<uint8_t> CodeLinkImage(const std::vector<uint8_t>& image) {
  std::vector<uint8_t> coded(kCodedImageLimit);
  // Both image sizes, 31936 and 39616, fit the codec's 16-bit lengths. The output limit of 32768
  // is below the game image's size, so a game can be sent only if coding shrinks it enough.
  const uint16_t n = RunBlockCodec(kRunLengthCompressMode, static_cast<uint16_t>(image.size()),
                                   static_cast<uint16_t>(kCodedImageLimit), image.data(), coded.data());
  if (n == kRunLengthFail || n == 0) return {};
  coded.resize(n);
  return coded;
}

// Each half of the length comes doubled so that a changed byte shows. A length of 1000 arrives as
// E8 E8 03 03 and gives 232 + 256 * 3 = 1000. Differing pairs are reported ahead of a bad range,
// since the number means nothing then.
std::optional<uint16_t> ParseImageLength(const uint8_t b[4], ImageRefusal* why) {
  ImageRefusal r = ImageRefusal::None;
  const size_t n = b[0] + 256u * b[2];
  if (b[0] != b[1] || b[2] != b[3]) r = ImageRefusal::LengthHeader;
  else if (n == 0 || n > kCodedImageLimit) r = ImageRefusal::Length;
  if (why) *why = r;
  if (r != ImageRefusal::None) return std::nullopt;
  return static_cast<uint16_t>(n);
}

// The old state is dropped before the new length is read. After a refusal the length is therefore
// 0, NextBlockSize gives 0, Take refuses and Complete is false.
ImageRefusal ImageBlockReceiver::Begin(const uint8_t lengthBytes[4]) {
  length_ = received_ = 0;
  staging_.clear();
  ImageRefusal why = ImageRefusal::None;
  const auto n = ParseImageLength(lengthBytes, &why);
  if (!n) return why;
  length_ = *n;
  staging_.assign(length_, 0);
  return ImageRefusal::None;
}

// For a length of 1000 the answers are 490, 490, 20 and then 0. The subtraction cannot go below
// zero because Take adds no more than this size.
size_t ImageBlockReceiver::NextBlockSize() const { return std::min(length_ - received_, kTransferBlockBytes); }

// Refused means the size is not the one due, Damaged that the check differs. Neither moves the
// received count, so the same block can be offered again.
ImageBlockReceiver::Block ImageBlockReceiver::Take(const uint8_t* bytes, size_t length, uint16_t check) {
  const size_t want = NextBlockSize();
  if (want == 0 || length != want) return Block::Refused;
  if (BlockCheck(bytes, length) != check) return Block::Damaged;
  std::memcpy(staging_.data() + received_, bytes, length);
  received_ += length;
  return received_ == length_ ? Block::Last : Block::Taken;
}

// The checks run from cheap to dear, and each one makes the next possible: the header is read only
// once the size is exact, and the records only once the header fits. The image is filled in only
// on success.
DecodedImage DecodeLinkImage(const uint8_t* coded, size_t length, ImageKind wanted, uint16_t weaponCount) {
  DecodedImage d;
  d.kind = wanted;
  if (length == 0 || length > kCodedImageLimit) {
    d.refusal = ImageRefusal::Length;
    return d;
  }
  // One byte more than the largest image, so that a longer expansion shows.
  std::vector<uint8_t> out(kGameImageBytes + 1);
  const uint16_t n = RunBlockCodec(kRunLengthExpandMode, static_cast<uint16_t>(length),
                                   static_cast<uint16_t>(out.size()), coded, out.data());
  if (n == kRunLengthFail) {
    d.refusal = ImageRefusal::Expand;
    return d;
  }
  // The expansion must match the size exactly. ReceiveGameImage relies on this refusal being
  // distinct from the others to tell a map from a game.
  if (n != ImageBytes(wanted)) {
    d.refusal = ImageRefusal::ExpandedSize;
    return d;
  }
  out.resize(n);
  GameFileHeader h;
  LoadRecord(h, out.data());
  const GameFileKind kind = ClassifyGameFileHeader(h);
  const GameFileKind asked = wanted == ImageKind::kGame ? GameFileKind::kGame : GameFileKind::kMap;
  if (kind != asked || !ValidateGameFileHeader(h, kind, false)) {
    d.refusal = ImageRefusal::Header;
    return d;
  }
  // The validators take typed tables, so the parts are unpacked into temporary storage first.
  // Placement is checked last because it compares units, map, cities and armies with one another.
  auto s = std::make_unique<GameFileStorage>();
  Get(out, kArmiesPart, s->armies);
  Get(out, kCitiesPart, &s->cities);
  Get(out, kTerrainPart, s->map.terrain);
  Get(out, kFlagsPart, s->map.flags);
  Get(out, kZonesPart, &s->zones);
  Get(out, kUnitsPart, &s->units);
  bool ok = ValidateArmyRecords(s->armies) && ValidateLoadedUnits(s->units, weaponCount) &&
            ValidateLoadedCities(s->cities) && ValidateLoadedPlacement(s->units, s->map, s->cities, s->armies);
  // The news range exists only in a game image, hence the check on the kind before the offset is
  // used.
  if (ok && wanted == ImageKind::kGame) ok = ValidateNewsEvents(out.data() + kImageOffNews);
  if (!ok) {
    d.refusal = ImageRefusal::Records;
    return d;
  }
  d.image = std::move(out);
  return d;
}

// Works on a copy of the live tables, so a part that is not taken from the image keeps its live
// value. Both failure returns come before CopyTo and leave the live tables as they were.
bool TakeOverImage(const DecodedImage& d, const GameFileContext& ctx, bool fullStateAccepted) {
  if (!d.ok() || d.image.size() != ImageBytes(d.kind)) return false;
  const GameFileTables& live = ctx.live;
  auto s = std::make_unique<GameFileStorage>();
  s->CopyFrom(live);
  // After a full state the live header and logs are already the ones it brought, and the image's
  // versions must not replace them.
  if (!fullStateAccepted) Get(d.image, kHeaderPart, &s->header);
  Get(d.image, kArmiesPart, s->armies);
  Get(d.image, kCitiesPart, &s->cities);
  Get(d.image, kTerrainPart, s->map.terrain);
  Get(d.image, kFlagsPart, s->map.flags);
  Get(d.image, kZonesPart, &s->zones);
  Get(d.image, kUnitsPart, &s->units);
  if (d.kind == ImageKind::kGame && !fullStateAccepted) {
    Get(d.image, kNewsPart, s->newsLog);
    Get(d.image, kChatPart, s->chatLog);
  }
  // A kept header (after a full state) must still be of the image's kind.
  const GameFileKind kind = ClassifyGameFileHeader(s->header);
  if (kind != (d.kind == ImageKind::kGame ? GameFileKind::kGame : GameFileKind::kMap)) return false;
  s->CopyTo(live);
  return true;
}

// ---------------------------------------------------------------- set-up records

size_t SetupRecordSize(int kind) {
  // A size of 0 is how the callers recognise a kind that does not exist, so they test it before
  // they index a table with the kind.
  if (kind == 0) return sizeof(GameFileHeader);
  if (kind >= 1 && kind <= 4) return sizeof(ArmyRecord);
  if (kind == 5 || kind == 6) return sizeof(GamePlayerRecord);
  return 0;
}

// The order of the tests decides the answer: damage is found before the sender or the fields are
// judged, because ReceiveSetupRecord asks for a repeat on Damaged alone.
SetupRecordVerdict CheckSetupRecord(int kind, const uint8_t* bytes, size_t length, uint16_t check, bool fromMaster,
                                    int ownArmy) {
  SetupRecordVerdict v;
  v.kind = kind;
  const size_t size = SetupRecordSize(kind);
  if (size == 0 || length != size) {
    v.refusal = SetupRecordRefusal::Kind;
    return v;
  }
  if (BlockCheck(bytes, length) != check) {
    v.refusal = SetupRecordRefusal::Damaged;
    return v;
  }
  // With ownArmy 2, a sender other than the master is refused kinds 0, 5 and 2, while 1, 3, 4 and
  // 6 go on to the field checks.
  if (!fromMaster && (kind == 0 || kind == 5 || kind == ownArmy)) {
    v.refusal = SetupRecordRefusal::Sender;
    return v;
  }
  bool ok = true;
  if (kind == 0) {
    GameFileHeader h;
    LoadRecord(h, bytes);
    const GameFileKind k = ClassifyGameFileHeader(h);
    ok = k != GameFileKind::kOther && ValidateGameFileHeader(h, k, false);
  } else if (kind <= 4) {
    // One record checked as the table it goes into would be.
    uint8_t armies[kArmyTableSize] = {};
    // The validator takes a whole table, so the record is put in its own row and the other rows
    // stay zero. Kind 3 goes to the third row, at offset 128.
    std::memcpy(armies + (kind - 1) * sizeof(ArmyRecord), bytes, sizeof(ArmyRecord));
    ok = ValidateArmyRecords(armies);
  } else {
    GamePlayerRecord p;
    LoadRecord(p, bytes);
    // An army number of 0 passes, and the upper bound keeps later uses within the army table.
    ok = p.army <= kArmyCount && p.allyArmy <= kArmyCount;
  }
  if (!ok) v.refusal = SetupRecordRefusal::Record;
  return v;
}

// ---------------------------------------------------------------- full state

FullStateRefusal CheckFullState(const uint8_t* body, size_t length, const uint8_t identity[22], uint16_t weaponCount) {
  // The fixed offsets below are read without further bounds checks, so the length has to be exact
  // first.
  if (length != kFullStateBlockBytes) return FullStateRefusal::Length;
  GameFileHeader h;
  LoadRecord(h, body + kFullHeaderOff);
  // This machine must be the second player record. The test comes early so that a state meant for
  // another corps is reported as such and not as a bad header.
  if (!SameIdentity(h.player[1], identity)) return FullStateRefusal::NotForUs;
  if (ClassifyGameFileHeader(h) != GameFileKind::kGame || !ValidateGameFileHeader(h, GameFileKind::kGame, false))
    return FullStateRefusal::Header;
  if (!ValidateNewsEvents(body + kFullNewsOff)) return FullStateRefusal::News;
  UserCorpsHeader c;
  LoadRecord(c, body + kFullNewsOff + kAreaCorpsOff);
  uint8_t theirs[22];
  CorpsIdentity(c, theirs);
  // The corps header has its own copy of the identity. It must match as well, because
  // TakeFullState writes this header over the live one.
  if (std::memcmp(theirs, identity, 22) != 0 || !ValidateLoadedCorpsHeader(c, weaponCount))
    return FullStateRefusal::Corps;
  return FullStateRefusal::None;
}

// Everything is checked before the first write, so a refused state changes nothing. The counter
// raised at the end is what ReceiveGameImage waits for.
bool TakeFullState(ImageTransfer& t, const LinkMessage& m) {
  if (!t.files) return false;
  const GameFileContext& ctx = *t.files;
  const GameFileTables& live = ctx.live;
  if (!live.corps || !live.header) return false;
  uint8_t own[22];
  CorpsIdentity(*live.corps, own);
  if (CheckFullState(m.body, m.bodyLength, own, ctx.WeaponCount()) != FullStateRefusal::None) return false;
  LoadRecord(*live.header, m.body + kFullHeaderOff);
  std::memcpy(live.newsLog, m.body + kFullNewsOff, kNewsLogBytes);
  LoadRecord(*live.corps, m.body + kFullNewsOff + kAreaCorpsOff);
  // The log comes from the body's own chat buffer, not from the one inside the news area.
  std::memcpy(live.chatLog, m.body + kFullChatOff, kChatLogBytes);
  ++t.fullStatesAccepted;
  return true;
}

void TakeNewsBlock(ImageTransfer& t, int senderArmy, const LinkMessage& m) {
  if (!t.files) return;
  const GameFileContext& ctx = *t.files;
  // The army number counts from 0 here, so a sender commanding army 3 may deliver only number 2. A
  // senderArmy of 0 is not held to one army.
  if (m.bodyLength != 1 + kNewsAreaBytes + kChatBufferBytes || m.army > 3) return;
  // A partner sends its own army's copy.
  if (senderArmy != 0 && senderArmy != m.army + 1) return;
  const uint8_t* news = m.body + 1;
  if (!ValidateNewsEvents(news)) return;
  // Each army has its own slot in both stores, and either store may be absent without stopping the
  // other copy.
  if (ctx.link.armyNewsBlocks) std::memcpy(ctx.link.armyNewsBlocks + m.army * kNewsAreaBytes, news, kNewsAreaBytes);
  if (ctx.link.armyChatLogs)
    std::memcpy(ctx.link.armyChatLogs + m.army * kChatLogBytes, news + kNewsAreaBytes, kChatLogBytes);
  ++t.newsCopiesReceived;
}

// Here the army number counts from 1, unlike in TakeNewsBlock, so the row is the number less one.
// A non-zero sender can mark only its own army as done.
void TakeArmyDone(const GameFileContext& ctx, int senderArmy, const LinkMessage& m) {
  if (m.army < 1 || m.army > kArmyCount || !ctx.link.linkTable) return;
  if (senderArmy != 0 && senderArmy != m.army) return;
  LinkPlayerRecord r;
  uint8_t* at = ctx.link.linkTable + (m.army - 1) * sizeof(LinkPlayerRecord);
  // The row is loaded, changed and stored back, which keeps its other fields.
  LoadRecord(r, at);
  r.armyDone = 1;
  StoreRecord(r, at);
}

// The record starts as zeros, so without a corps the identity and game stamp stay zero.
LinkPlayerRecord OwnLinkPlayerRecord(const GameFileContext& ctx, uint8_t playerId) {
  LinkPlayerRecord r{};
  const GameFileTables& t = ctx.live;
  const GameSettings& g = SettingsRecord(t.settings);
  if (t.corps) {
    std::memcpy(r.corpsName, t.corps->corpsName, 16);
    std::memcpy(r.corpsStamp, t.corps->creationStamp, 6);
    std::memcpy(r.gameStamp, t.corps->sortieStamp, 4);
  }
  // An army number out of range becomes 0, and 0 skips the lookup below, where it would point
  // before the table's first row.
  r.army = g.ownArmy <= kArmyCount ? g.ownArmy : 0;
  if (r.army) {
    ArmyRecord a;
    LoadRecord(a, t.armies + (r.army - 1) * sizeof(ArmyRecord));
    r.ally = a.ally <= kArmyCount ? a.ally : 0;
  }
  r.optionBits = g.options;
  r.combatDisplay = g.displayOptions;
  r.playerId = playerId;
  return r;
}

// ---------------------------------------------------------------- on the link

namespace {

// A coded image of the full 32768 bytes needs 67 blocks, so the boxes fill at most two rows of 40.
constexpr int kBoxColumn = 21;
constexpr int kBoxRow = 126;
constexpr int kBoxesPerRow = 40;
constexpr int kBoxInProgress = 5, kBoxDone = 1, kBoxFailed = 2;
// Waits are cut into slices of this length so that a lost link, the abort chord and the time limit
// are noticed between them.
constexpr uint32_t kCodeTurnMs = 50;
// The full-state wait: 200 tries of 10 ms, as a time that an arrival ends.
constexpr uint32_t kFullStateWaitMs = 200 * 10;
// The oG handshake: the same 200 tries of 10 ms, plus what the reliable
// channel under the stream may hold a code back: each of a code's four
// bytes is a message of its own, and a lost datagram comes again only
// after the channel's resend interval of 2 s.
constexpr uint32_t kHandshakeMs = 200 * 10 + 4 * 2000;
// A partner that answers nothing this long within a transfer has left it.
constexpr uint32_t kTransferSilenceMs = 60000;

// Draws on page 0 whatever page is selected for drawing.
struct OnPageZero {
  int kept;
  // The page in use is saved before the switch. The destructor puts it back on whatever path the
  // drawing function leaves.
  OnPageZero() : kept(Pages().drawPageIndex) { SetDrawPage(0); }
  ~OnPageZero() { SetDrawPage(kept); }
};

void DrawTransferBoxes(const ImageTransfer& t, size_t count) {
  if (!t.drawBoxes) return;
  OnPageZero page;
  for (size_t i = 0; i < count; ++i) {
    // Box 41 falls in the second row, second column: x is 168 + 8 = 176 and y is 126 + 10 = 136.
    // MarkTransferBox repeats this arithmetic, and the two must agree or the colours miss their
    // outlines.
    const int x = kBoxColumn * 8 + 8 * static_cast<int>(i % kBoxesPerRow);
    const int y = kBoxRow + 10 * static_cast<int>(i / kBoxesPerRow);
    DrawBoxOutline(x, y, x + 6, y + 8, 15, kDrawSet);
    FillRectPixels(x + 1, y + 1, x + 6, y + 8, 0, kDrawSet);
  }
}

void MarkTransferBox(const ImageTransfer& t, size_t index, int colour) {
  if (!t.drawBoxes) return;
  OnPageZero page;
  const int x = kBoxColumn * 8 + 8 * static_cast<int>(index % kBoxesPerRow);
  const int y = kBoxRow + 10 * static_cast<int>(index / kBoxesPerRow);
  FillRectPixels(x + 1, y + 1, x + 6, y + 8, colour, kDrawSet);
}

// Rounds up, so 980 bytes make 2 blocks and 1000 make 3. It has to agree with
// ImageBlockReceiver::Blocks on the other side.
size_t BlockCount(size_t n) { return (n + kTransferBlockBytes - 1) / kTransferBlockBytes; }

// Codes that mean nothing at a point of the exchange are passed over, but
// a partner that sends nothing else this many times has left the protocol.
constexpr int kStrayCodeLimit = 64;

// Reads codes until one comes; 0 when the link is down or limitMs passed
// since start, -1 when the abort chord is held.
int ReadCodeSince(ImageTransfer& t, TransferCodeReader& reader, uint32_t start, uint32_t limitMs) {
  GameLink& link = *t.link;
  Clock& clock = CurrentClock();
  for (;;) {
    // A waiting code is taken before the link state is looked at, so one that arrived just before
    // the link fell still counts.
    if (const int c = TryTransferCode(link, reader)) return c;
    if (LinkIsDown(link)) return kCodeNone;
    if (IsAbortChordHeld() == 0) return -1;  // 0: held
    if (clock.TickCount() - start >= limitMs) return kCodeNone;
    WaitForPeerBytes(link, kCodeTurnMs);
  }
}

// The same with the time counted from now (the partner's silence).
int ReadCode(ImageTransfer& t, TransferCodeReader& reader, uint32_t limitMs) {
  return ReadCodeSince(t, reader, CurrentClock().TickCount(), limitMs);
}

// Reads codes until want comes, within limitMs from now; false otherwise.
bool AwaitCode(ImageTransfer& t, TransferCodeReader& reader, int want, uint32_t limitMs) {
  // One start time covers the whole wait, so stray codes cannot stretch the limit.
  const uint32_t start = CurrentClock().TickCount();
  for (int stray = 0; stray <= kStrayCodeLimit; ++stray) {
    const int c = ReadCodeSince(t, reader, start, limitMs);
    if (c == want) return true;
    if (c <= 0) return false;
  }
  return false;
}

// Runs fn with every open partner as the current peer (on a guest: the
// master), the partner kept before restored after; the worst result.
template <class Fn>
int ForEachOpenPartner(GameLink& link, Fn fn) {
  // The selected partner is remembered because the loop moves the selection. The destructor of the
  // small struct puts it back on the early return too, and does nothing on a guest.
  const int kept = link.PartnerSlot();
  struct Restore {
    GameLink& link;
    int slot;
    ~Restore() {
      if (link.IsLinkMaster() && slot > 0) link.SelectLinkPartner(slot);
    }
  } restore{link, kept};
  int result = 0;
  if (!link.IsLinkMaster()) return fn();
  // A master with no open partner gets -1, so SendMapToPeer reports a failure and not an empty
  // success.
  if (!link.SelectFirstOpenPartner()) return -1;
  do {
    // A failure with one partner does not stop the others: results of 0, -1 and 0 give -1 after
    // all three have had their turn.
    result = std::min(result, fn());
  } while (link.SelectNextOpenPartner());
  return result;
}

void SendCode(ImageTransfer& t, int entry) { SendLinkCode(*t.link, entry); }

void Lamp(ImageTransfer& t, int on) {
  if (t.drawLamp) t.drawLamp(on);
}

}  // namespace

// Sends the length, waits for it to be accepted, then sends one block at a time and moves on only
// when that block is confirmed. ReceiveBlocks is the other half of this exchange.
int SendBlocks(ImageTransfer& t, const uint8_t* data, size_t n) {
  GameLink& link = *t.link;
  if (n == 0 || n > kCodedImageLimit) return -1;
  const uint8_t lo = static_cast<uint8_t>(n), hi = static_cast<uint8_t>(n >> 8);
  for (uint8_t b : {lo, lo, hi, hi}) LinkSendByte(link, b);
  const size_t blocks = BlockCount(n);
  DrawTransferBoxes(t, blocks);
  TransferCodeReader reader;
  // Used when this side gives up, so the partner is told and need not sit out its silence limit.
  // When the partner itself aborted, the code below returns without an answer.
  auto abort = [&](size_t box) {
    SendTransferCode(link, kCodeAbort);
    MarkTransferBox(t, box, kBoxFailed);
    return -1;
  };
  for (int stray = 0;; ++stray) {
    const int c = ReadCode(t, reader, kTransferSilenceMs);
    if (c == kCodeTaken) break;
    if (c == kCodeAbort) {
      MarkTransferBox(t, 0, kBoxFailed);
      return -1;
    }
    // The three cases are the abort chord held here, silence or a lost link, and too many codes
    // that have no meaning at this point.
    if (c < 0 || c == kCodeNone || stray >= kStrayCodeLimit) return abort(0);
  }
  size_t block = 0;
  // A block the receiver keeps finding damaged is given up on.
  int again = 0;
  for (;;) {
    // With 1000 bytes, block 2 starts at 980, holds 20 bytes and is the last.
    const size_t at = block * kTransferBlockBytes;
    const size_t size = std::min(kTransferBlockBytes, n - at);
    const bool last = block + 1 == blocks;
    MarkTransferBox(t, block, kBoxInProgress);
    // tD, the block with its check and the two '0' bytes as one write of
    // the stream: the same bytes in the same order, one message.
    uint8_t out[4 + kTransferBlockBytes + 4];
    // These four bytes are the data code. The receiver reads them as a code first and the rest as
    // a block, so they must come before the data.
    out[0] = '0';
    out[1] = 0xFE;
    out[2] = static_cast<uint8_t>(kTransferCodeTable[kCodeData][0]);
    out[3] = static_cast<uint8_t>(kTransferCodeTable[kCodeData][1]);
    std::memcpy(out + 4, data + at, size);
    const uint16_t check = BlockCheck(data + at, size);
    // The check goes low byte first, straight after the data. For a short last block it therefore
    // moves forward with the size.
    out[4 + size] = static_cast<uint8_t>(check);
    out[5 + size] = static_cast<uint8_t>(check >> 8);
    out[6 + size] = out[7 + size] = '0';
    if (!link.LinkWrite(out, size + 8)) {
      AlertPause(0);
      return abort(block);
    }
    bool next = false;
    for (int stray = 0; !next; ++stray) {
      const int c = ReadCode(t, reader, kTransferSilenceMs);
      if (c < 0 || c == kCodeNone || stray >= kStrayCodeLimit) return abort(block);
      // A plain taken code does not finish the last block; it is passed over there, and only the
      // all-done code ends the transfer.
      if (c == kCodeTaken && !last) {
        MarkTransferBox(t, block, kBoxDone);
        ++block;
        again = 0;
        next = true;
      } else if (c == kCodeAllDone) {
        // All done before the last block means the two sides disagree on the length, so the
        // transfer is dropped.
        if (!last) return abort(block);
        MarkTransferBox(t, block, kBoxDone);
        // ReceiveBlocks hands out its length only after this answer. Without it the receiver would
        // wait on with a complete image.
        SendTransferCode(link, kCodeAllDone);
        return 0;
      } else if (c == kCodeResend) {
        ++t.resends;
        // The count is for one block and goes back to 0 when the next begins. The 65th request for
        // the same block ends the transfer.
        if (++again > kStrayCodeLimit) return abort(block);
        break;  // the same block again
      } else if (c == kCodeAbort) {
        MarkTransferBox(t, block, kBoxFailed);
        return -1;
      }
    }
  }
}

// Fills the receiver from the link and gives 0 on every failure. The coded bytes are usable only
// when the length comes back, after both sides have said all done.
size_t ReceiveBlocks(ImageTransfer& t, ImageBlockReceiver& r) {
  GameLink& link = *t.link;
  // The length follows the sender's handshake at once; a sender that gave
  // the handshake up sends none, and the wait ends as the handshake's does.
  Clock& clock = CurrentClock();
  // The four length bytes share this one start time, so a slow sender does not get the full limit
  // for each.
  const uint32_t start = clock.TickCount();
  uint8_t head[4];
  for (uint8_t& b : head) {
    while (LinkBytesWaiting(link) <= 0) {
      if (LinkIsDown(link) || clock.TickCount() - start >= kHandshakeMs) return 0;
      WaitForPeerBytes(link, kCodeTurnMs);
    }
    if (LinkGetByteWait(link, b) != 0) return 0;
  }
  // The abort ends the sender's wait for its length to be accepted.
  if (r.Begin(head) != ImageRefusal::None) {
    SendTransferCode(link, kCodeAbort);
    return 0;
  }
  DrawTransferBoxes(t, r.Blocks());
  SendTransferCode(link, kCodeTaken);
  TransferCodeReader reader;
  std::vector<uint8_t> block(kTransferBlockBytes);
  // Stray codes and damaged blocks since the last block taken.
  int stray = 0;
  for (;;) {
    const int c = ReadCode(t, reader, kTransferSilenceMs);
    // Data codes raise the count too, and a block that is taken resets it. A run of damaged blocks
    // therefore ends here just as a run of stray codes does.
    if (c < 0 || c == kCodeNone || ++stray > kStrayCodeLimit) {
      SendTransferCode(link, kCodeAbort);
      return 0;
    }
    if (c == kCodeData) {
      const size_t box = r.BlockIndex();
      MarkTransferBox(t, box, kBoxInProgress);
      const size_t size = r.NextBlockSize();
      if (size == 0) {
        // More blocks than the length announced.
        MarkTransferBox(t, box > 0 ? box - 1 : 0, kBoxFailed);
        SendTransferCode(link, kCodeAbort);
        return 0;
      }
      const int got = LinkReceiveBlock(link, block.data(), size);
      if (got == 1) return 0;
      // The check given to Take is computed from the very bytes received, so it cannot differ.
      // Damage shows as a LinkReceiveBlock result other than 0 or 1, while Take keeps the order
      // and does the staging.
      const auto taken = got == 0 ? r.Take(block.data(), size, BlockCheck(block.data(), size))
                                  : ImageBlockReceiver::Block::Damaged;
      if (taken == ImageBlockReceiver::Block::Damaged || taken == ImageBlockReceiver::Block::Refused) {
        AlertPause(0);
        MarkTransferBox(t, box, kBoxFailed);
        SendTransferCode(link, kCodeResend);
        continue;
      }
      // After the last block the loop goes on, because the sender still has to answer the all-done
      // code.
      SendTransferCode(link, taken == ImageBlockReceiver::Block::Last ? kCodeAllDone : kCodeTaken);
      MarkTransferBox(t, box, kBoxDone);
      stray = 0;
    } else if (c == kCodeAllDone) {
      if (r.Complete()) return r.Length();
      SendTransferCode(link, kCodeAbort);
      MarkTransferBox(t, r.BlockIndex(), kBoxFailed);
      return 0;
    } else if (c == kCodeAbort) {
      return 0;
    }
  }
}

// This side speaks first in the handshake and the receiver answers. The image is built only after
// the answer, so it holds the tables as they are then, not as they were before the wait.
int SendGameImage(ImageTransfer& t, ImageKind kind) {
  GameLink& link = *t.link;
  if (!t.files) return -1;
  SendTransferCode(link, kCodeReadyImage);
  TransferCodeReader reader;
  if (!AwaitCode(t, reader, kCodeReadyImage, kHandshakeMs)) return -1;
  const std::vector<uint8_t> coded = CodeLinkImage(BuildLinkImage(t.files->live, kind));
  if (coded.empty()) return -1;
  t.lastCodedLength = coded.size();
  return SendBlocks(t, coded.data(), coded.size());
}

int ReceiveGameImage(ImageTransfer& t, std::optional<ImageKind> wanted) {
  GameLink& link = *t.link;
  if (!t.files) return -1;
  // A full state from the master comes before the image's first bytes on
  // the same ordered channel: once the stream has bytes, none is coming.
  {
    Clock& clock = CurrentClock();
    const uint32_t start = clock.TickCount();
    while (t.fullStatesAccepted == 0 && LinkBytesWaiting(link) <= 0 && !LinkIsDown(link) &&
           clock.TickCount() - start < kFullStateWaitMs)
      WaitForPeerBytes(link, 10);
  }
  // The count is read once and cleared, so that a full state serves one image and cannot affect
  // the next.
  const bool fullState = t.fullStatesAccepted > 0;
  t.fullStatesAccepted = 0;
  link.ClearFullStateReceived();
  // A full state brings a game header, which is kept. A map image could not be taken over beside
  // it.
  if (fullState) wanted = ImageKind::kGame;

  TransferCodeReader reader;
  if (!AwaitCode(t, reader, kCodeReadyImage, kHandshakeMs)) return -1;
  SendTransferCode(link, kCodeReadyImage);

  ImageBlockReceiver r;
  const size_t n = ReceiveBlocks(t, r);
  if (n == 0) return -1;
  t.lastCodedLength = n;
  // Without a full state or a wish the kind is the size the code expands to;
  // the header must then be of that kind too.
  DecodedImage d;
  if (wanted) {
    d = DecodeLinkImage(r.Coded().data(), n, *wanted, t.files->WeaponCount());
  } else {
    // A map is tried first. A game expands to 39616 bytes, fails on size alone and is decoded
    // again as a game; any other refusal is final.
    d = DecodeLinkImage(r.Coded().data(), n, ImageKind::kMap, t.files->WeaponCount());
    if (d.refusal == ImageRefusal::ExpandedSize)
      d = DecodeLinkImage(r.Coded().data(), n, ImageKind::kGame, t.files->WeaponCount());
  }
  if (!d.ok()) return -1;
  return TakeOverImage(d, *t.files, fullState) ? 0 : -1;
}

// The loaded header decides whether a map or a game is sent, and one that is neither is turned
// away before anything is shown or sent. The image is built and coded anew for each partner.
int SendMapToPeer(ImageTransfer& t) {
  if (!t.link || !t.files) return -1;
  GameLink& link = *t.link;
  const GameFileKind kind = ClassifyGameFileHeader(*t.files->live.header);
  if (kind == GameFileKind::kOther) return -1;
  ShowMultiLineBox(LoadResString(kStrSendingMap).c_str());
  Lamp(t, 1);
  const int r = ForEachOpenPartner(link, [&] {
    // This code makes the partner start receiving, so it has to go ahead of the image handshake.
    SendCode(t, kCodeMap);
    return SendGameImage(t, kind == GameFileKind::kGame ? ImageKind::kGame : ImageKind::kMap);
  });
  Lamp(t, 0);
  CloseMultiLineBox();
  if (r != 0) ShowMessageBox(LoadResString(kStrSendFailed).c_str());
  FlushKeyQueue();
  return r == 0 ? 0 : -1;
}

// After the take-over the tables are still those of the sender's side. For a game, the rest of
// this function works out which player this machine is and redraws the map flags from its view.
int ReceiveMapFromPeer(ImageTransfer& t) {
  if (!t.link || !t.files) return -1;
  ShowMultiLineBox(LoadResString(kStrReceivingMap).c_str());
  Lamp(t, 1);
  const int r = ReceiveGameImage(t);
  Lamp(t, 0);
  if (r != 0) {
    CloseMultiLineBox();
    ShowMessageBox(LoadResString(kStrReceiveFailed).c_str());
    FlushKeyQueue();
    return -1;
  }
  const GameFileTables& live = t.files->live;
  GameSettings& g = SettingsRecord(live.settings);
  const GameFileHeader& h = *live.header;
  if (ClassifyGameFileHeader(h) == GameFileKind::kGame) {
    uint8_t own[22];
    CorpsIdentity(*live.corps, own);
    // A first record that does not match makes this machine player 2; the second record is not
    // compared here.
    const int local = SameIdentity(h.player[0], own) ? 1 : 2;
    live.side->localRecordNumber = static_cast<uint8_t>(local);
    // The own armies from this machine's own record, the partner's from
    // the other one.
    const GamePlayerRecord& mine = h.player[local - 1];
    // The index picks the record that is not local: 2 - 1 = 1 for player 1, and 2 - 2 = 0 for
    // player 2.
    const GamePlayerRecord& other = h.player[2 - local];
    g.ownArmy = mine.army <= kArmyCount ? mine.army : 0;
    g.alliedArmy = mine.allyArmy <= kArmyCount ? mine.allyArmy : 0;
    g.partnerArmy = other.army <= kArmyCount ? other.army : 0;
    // Both option fields come from the first record whichever player is local, so the two machines
    // play under the same settings.
    g.displayOptions = h.player[0].combatDisplay;
    g.options = h.player[0].optionBits;
    MapGrid& map = *live.map;
    // Bits 4 to 6 are cleared in every cell before the passes below set flags for this side; a
    // value of 0xF5 becomes 0x85.
    for (uint8_t& f : map.flags) f &= static_cast<uint8_t>(~0x70);
    const uint8_t view = static_cast<uint8_t>(ArmyBit(g.ownArmy) | ArmyBit(g.alliedArmy));
    // A unit seen by the own or the allied army marks its cell as shown. Empty and off-map units
    // are skipped before their cell index is used.
    for (const UnitRecord& u : live.units->units)
      if (u.members != 0 && u.OnMap() && (u.seenBy & view)) map.flags[u.CellIndex()] |= kFlagShown;
    // For own units the whole byte is assigned, not added to, so other bits in that cell are
    // dropped, including any the first pass kept.
    for (const UnitRecord& u : live.units->units)
      if (u.members != 0 && u.OnMap() && u.army == g.ownArmy)
        map.flags[u.CellIndex()] = static_cast<uint8_t>(ArmyBit(g.ownArmy) | kFlagShown);
    live.side->setupProgressFlags = 63;
  } else {
    // A map holds no running game, so a corps still out on a sortie is brought to an end first, if
    // the hook is installed. The army settings are left alone in this branch.
    if (live.corps->sortieArmy != 0 && t.endSortie) t.endSortie();
    live.side->setupProgressFlags = 7;
  }
  CloseMultiLineBox();
  FlushKeyQueue();
  return 0;
}

namespace {

// The bytes of a set-up record of the live tables.
std::vector<uint8_t> LiveSetupRecord(const GameFileTables& t, int kind) {
  std::vector<uint8_t> out(SetupRecordSize(kind));
  // The kind must already have passed SetupRecordSize, since the last branch takes whatever is
  // left as a player record. Kind 6 gives player[1].
  if (kind == 0) std::memcpy(out.data(), t.header, out.size());
  else if (kind <= 4) std::memcpy(out.data(), t.armies + (kind - 1) * sizeof(ArmyRecord), out.size());
  else std::memcpy(out.data(), &t.header->player[kind - 5], out.size());
  return out;
}

// Sends to the current peer only. The kind byte goes ahead of the block because the receiver
// derives the block's size from it.
void SendRecordTo(ImageTransfer& t, int kind) {
  SendCode(t, kCodeSetupRecord);
  LinkSendByte(*t.link, static_cast<uint8_t>(kind));
  if (SetupRecordSize(kind) == 0) return;
  const std::vector<uint8_t> record = LiveSetupRecord(t.files->live, kind);
  LinkSendBlock(*t.link, record.data(), record.size());
}

}  // namespace

// The callback returns 0 whatever happens on the link, and no result reaches the caller. A lost
// record is repaired by the receiver's request for a repeat.
void SendSetupRecord(ImageTransfer& t, int kind) {
  if (!t.link || !t.files || SetupRecordSize(kind) == 0) return;
  ForEachOpenPartner(*t.link, [&] {
    SendRecordTo(t, kind);
    return 0;
  });
}

int ReceiveSetupRecord(ImageTransfer& t) {
  if (!t.link || !t.files) return -1;
  GameLink& link = *t.link;
  uint8_t kind = 0;
  if (LinkGetByteWait(link, kind) != 0) return -1;
  const size_t size = SetupRecordSize(kind);
  // Without a known kind there is no size to read by, so nothing more is taken from the stream
  // here.
  if (size == 0) return -1;
  std::vector<uint8_t> record(size);
  const int got = LinkReceiveBlock(link, record.data(), size);
  if (got == 1) return -1;
  const GameFileTables& live = t.files->live;
  SetupRecordVerdict v;
  // The verdict starts as Damaged so that a block that failed on the link takes the same path as a
  // bad check.
  v.refusal = SetupRecordRefusal::Damaged;
  if (got == 0)
    v = CheckSetupRecord(kind, record.data(), size, BlockCheck(record.data(), size), !link.IsLinkMaster(),
                         SettingsRecord(live.settings).ownArmy);
  // The repeat arrives later as a new record with its own code, so this call still ends with -1.
  // Other refusals get no answer, since the same bytes would be refused again.
  if (v.refusal == SetupRecordRefusal::Damaged) {
    SendCode(t, kCodeSetupResend);
    LinkSendByte(link, kind);
    return -1;
  }
  if (!v.ok()) return -1;
  // Kind 0 overwrites the whole header, both player records included, while kinds 5 and 6 replace
  // one record inside it.
  if (kind == 0) std::memcpy(live.header, record.data(), size);
  else if (kind <= 4) std::memcpy(live.armies + (kind - 1) * sizeof(ArmyRecord), record.data(), size);
  else std::memcpy(&live.header->player[kind - 5], record.data(), size);
  return 0;
}

void SendRequestedSetupRecord(ImageTransfer& t) {
  if (!t.link || !t.files) return;
  uint8_t kind = 0;
  if (LinkGetByteWait(*t.link, kind) != 0) return;
  // A request for a kind that does not exist is not answered.
  if (SetupRecordSize(kind) == 0) return;
  // The answer goes to the peer that asked, not to every partner, and carries the live record as
  // it is now, which may have changed since the first sending.
  SendRecordTo(t, kind);
}

}  // namespace dz::link
