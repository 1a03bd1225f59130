// The transfer of a map or game image to the link partner, and the exchange
// of single set-up records (header, army records, player records).
//
// An image is the live tables copied into one buffer, run-length coded and
// sent in checked blocks of 490 bytes, each answered with a two-letter
// transfer code (kO taken, rE damaged: send again, vO all done, pS abort).
// The receiver stages everything, checks the lengths and every record, and
// only then takes the image over into the live tables.
//
// The parts that read the partner's bytes (the length header, the blocks,
// the expansion, the set-up records, the full state) are functions of bytes
// to a typed result with no game state, so that each can be fuzzed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "corps/gamefile.h"
#include "corps/gamefile_tables.h"
#include "link/session/link_messages.h"

namespace dz::link {

class GameLink;

// ---- the image ----
enum class ImageKind : uint8_t { kMap, kGame };

constexpr size_t kImageOffHeader = 0;
constexpr size_t kImageOffArmies = 256;
constexpr size_t kImageOffCities = 512;
constexpr size_t kImageOffTerrain = 2048;
constexpr size_t kImageOffFlags = 6144;
constexpr size_t kImageOffZones = 10240;
constexpr size_t kImageOffUnits = 14336;
constexpr size_t kImageOffNews = 31936;
constexpr size_t kImageOffChat = 39104;
constexpr size_t kMapImageBytes = 31936;
constexpr size_t kGameImageBytes = 39616;
// One limit of the coded image for both sides (the staging area's size).
constexpr size_t kCodedImageLimit = 32768;
constexpr size_t kTransferBlockBytes = 490;

constexpr size_t ImageBytes(ImageKind k) { return k == ImageKind::kGame ? kGameImageBytes : kMapImageBytes; }

// The live tables as one uncoded image of the kind.
std::vector<uint8_t> BuildLinkImage(const GameFileTables& t, ImageKind kind);
// The image coded for the link; empty when the code would pass the limit.
std::vector<uint8_t> CodeLinkImage(const std::vector<uint8_t>& image);

enum class ImageRefusal : uint8_t {
  None,
  LengthHeader,  // the doubled bytes of the length differ
  Length,        // 0 or above the staging area
  TooLong,       // more block bytes than announced
  Short,         // fewer block bytes than announced at the end
  Expand,        // the code does not expand
  ExpandedSize,  // the expansion is not the size of the kind asked for
  Header,        // the header is not of the kind, or fails its check
  Records,       // armies, cities, units, placement or news fail their checks
};

// The coded length from its four bytes (low, low, high, high).
std::optional<uint16_t> ParseImageLength(const uint8_t bytes[4], ImageRefusal* why = nullptr);

// The receiver's staging of one coded image: the announced length, then the
// blocks in order. A block is taken only when its check holds and it fits
// what is left.
class ImageBlockReceiver {
 public:
  enum class Block : uint8_t { Taken, Last, Damaged, Refused };
  ImageRefusal Begin(const uint8_t lengthBytes[4]);
  // The size of the next block (0 when nothing is left).
  size_t NextBlockSize() const;
  Block Take(const uint8_t* bytes, size_t length, uint16_t check);
  bool Complete() const { return length_ != 0 && received_ == length_; }
  size_t Length() const { return length_; }
  size_t Blocks() const { return (length_ + kTransferBlockBytes - 1) / kTransferBlockBytes; }
  size_t BlockIndex() const { return received_ / kTransferBlockBytes; }
  const std::vector<uint8_t>& Coded() const { return staging_; }

 private:
  size_t length_ = 0;
  size_t received_ = 0;
  std::vector<uint8_t> staging_;
};

// A received image, staged and checked: the tables it would give.
struct DecodedImage {
  ImageRefusal refusal = ImageRefusal::None;
  ImageKind kind = ImageKind::kMap;
  std::vector<uint8_t> image;  // the expanded bytes
  bool ok() const { return refusal == ImageRefusal::None; }
};
// Expands coded bytes and checks them as an image of the kind asked for:
// the exact size, a header of that kind, and every record through the
// validators the loaders use (weaponCount: the catalogue's size).
DecodedImage DecodeLinkImage(const uint8_t* coded, size_t length, ImageKind wanted, uint16_t weaponCount);

// Takes a checked image over into the live tables: the header unless a
// full state was accepted, armies, cities, terrain, flags, zones and units
// always, the news and chat logs of a game image unless a full state came.
// Checked against staging copies first; false (nothing changed) when the
// tables together fail a check.
bool TakeOverImage(const DecodedImage& d, const GameFileContext& ctx, bool fullStateAccepted);

// ---- set-up records ----
// Kind 0 the header (256), 1-4 the army record of that army (64), 5 and 6
// player records 1 and 2 of the header (48).
constexpr int kSetupRecordKinds = 7;
size_t SetupRecordSize(int kind);

enum class SetupRecordRefusal : uint8_t { None, Kind, Damaged, Sender, Record };
struct SetupRecordVerdict {
  SetupRecordRefusal refusal = SetupRecordRefusal::None;
  int kind = -1;
  bool ok() const { return refusal == SetupRecordRefusal::None; }
};
// Checks a received record of its kind: the check, the sender's right to
// send it (the header and player record 1 only from the master, and no
// partner may change the army this machine commands: ownArmy) and its
// fields.
SetupRecordVerdict CheckSetupRecord(int kind, const uint8_t* bytes, size_t length, uint16_t check,
                                    bool fromMaster, int ownArmy);

// ---- the full state (code 140) ----
enum class FullStateRefusal : uint8_t { None, Length, NotForUs, Header, News, Corps };
// Checks a full state's body (the bytes after the code) for this machine's
// corps identity (name 16, stamp 6); None when it names this corps and
// every part passes its check.
FullStateRefusal CheckFullState(const uint8_t* body, size_t length, const uint8_t identity[22],
                                uint16_t weaponCount);

// ---- the transfer on the link ----
// What the transfer and the set-up records work on: the link, the live
// tables, the count of full states accepted for this machine, and the
// hooks the game installs.
struct ImageTransfer {
  GameLink* link = nullptr;
  GameFileContext* files = nullptr;
  int fullStatesAccepted = 0;
  // News and chat copies (code 138) taken from the partners.
  int newsCopiesReceived = 0;
  // The link lamp on (1) or off (0).
  std::function<void(int on)> drawLamp;
  // Ends the corps' sortie when a map arrives (ReturnSortiedUnits).
  std::function<void()> endSortie;
  // Whether the transfer boxes are drawn (a screen is up).
  bool drawBoxes = true;
  // The coded length of the last image sent or received, and the blocks
  // sent again after a damaged one (for tests and benchmarks).
  size_t lastCodedLength = 0;
  int resends = 0;
};

enum TransferStrings : int {
  kStrReceivingMap = 11065,
  kStrReceiveFailed = 11066,
  kStrSendingMap = 11067,
  kStrSendFailed = 11068,
};

// The block protocol. SendBlocks gives 0 or -1, ReceiveBlocks the received
// length or 0 (into receiver).
int SendBlocks(ImageTransfer& t, const uint8_t* data, size_t length);
size_t ReceiveBlocks(ImageTransfer& t, ImageBlockReceiver& receiver);

// The image of the live tables to the current peer (after the oG
// handshake); 0 or -1.
int SendGameImage(ImageTransfer& t, ImageKind kind);
// Waits for a full state, answers the oG handshake, receives, checks and
// takes over the image; 0 or -1. The kind asked for: a game when a full
// state was accepted or wanted says so.
int ReceiveGameImage(ImageTransfer& t, std::optional<ImageKind> wanted = std::nullopt);

// Sends the loaded map or game to every open partner (the set-up code pM
// first); 0 or -1.
int SendMapToPeer(ImageTransfer& t);
// On the set-up code pM: receives the image and takes it over, then sets
// the local side from the player records; 0 or -1.
int ReceiveMapFromPeer(ImageTransfer& t);

// Set-up records on the stream: sM, the kind, the record with its check.
void SendSetupRecord(ImageTransfer& t, int kind);
// On sM; 0 when a record was taken, -1 otherwise (a damaged one is asked
// for again with eM and the kind).
int ReceiveSetupRecord(ImageTransfer& t);
// On eM: the asked-for record again.
void SendRequestedSetupRecord(ImageTransfer& t);

// The 37-byte player record of this machine (code 139).
LinkPlayerRecord OwnLinkPlayerRecord(const GameFileContext& ctx, uint8_t playerId);

// The game's handlers of codes 138, 140 and 141 (messages that passed the
// session's validator). A full state for this machine replaces the live
// header, news log, chat log and (same identity) corps header and counts.
void TakeNewsBlock(ImageTransfer& t, int senderArmy, const LinkMessage& m);
bool TakeFullState(ImageTransfer& t, const LinkMessage& m);
void TakeArmyDone(const GameFileContext& ctx, int senderArmy, const LinkMessage& m);

}  // namespace dz::link
