// The opening handshake of a link game on the byte stream of the current
// peer: the digit steps that show both sides are there, the player-1 and
// player-2 claims in two-letter transfer codes, the exchange of corps
// identities and of the player records.
#pragma once

#include <cstdint>

#include "records/corps_file.h"
#include "records/game_settings.h"
#include "records/link_player.h"

namespace dz::link {

class GameLink;

// Transfer codes: '0', 0xFE and two letters. Index 0 also stands for
// nothing received in time.
constexpr int kTransferCodeCount = 16;
extern const char kTransferCodeTable[kTransferCodeCount][3];
enum TransferCode : int {
  kCodeNone = 0,
  kCodeTaken = 1,      // kO
  kCodeResend = 3,     // rE
  kCodeReadyImage = 5, // oG
  kCodeData = 6,       // tD
  kCodeAllDone = 7,    // vO
  kCodeAbort = 9,      // pS
  kCodeClaimPlayer1 = 11,  // 1Q
  kCodeClaimPlayer2 = 12,  // 2Q
};

// Sends a code's four bytes; starts again from '0' when a byte is refused.
// False when the link is down.
bool SendTransferCode(GameLink& link, int index);

// The window of the code reader, kept between calls.
struct TransferCodeReader {
  uint8_t window[3] = {};
};
// Reads until a code arrives and gives its index; 0 after about 5.1 s of
// silence (102 waits of 50 ms; a window that begins with 0xFE and matches
// no code counts as a wait), or when the link is down.
int ReceiveTransferCode(GameLink& link, TransferCodeReader& reader);

// Shifts the bytes that are waiting through the window without waiting;
// the index of the first code found, or 0 when the waiting bytes form none.
int TryTransferCode(GameLink& link, TransferCodeReader& reader);
// Waits until a byte from the peer waits, the link is down or ms passed
// (the pump sleeps until an event or the worker's wake-up); gives the
// milliseconds waited.
uint32_t WaitForPeerBytes(GameLink& link, uint32_t ms);

// Handshake strings.
enum PeerHandshakeStrings : int {
  kStrCalling = 11069,
  kStrAborted = 11070,
  kStrNoAnswer = 11071,
  kStrNoDialogue = 11072,
  kStrLineCut = 11073,
  kStrAlsoPlayer1 = 11074,
  kStrAlsoPlayer2 = 11075,
  kStrSameCorps = 11076,
};

// The limits of the digit steps (as times: polls of 100 ms).
constexpr uint32_t kFirstStepLimitMs = 1000 * 100;
constexpr uint32_t kLaterStepLimitMs = 200 * 100;
// The master's wait for the partners' player records.
constexpr uint32_t kPlayerRecordWaitMs = 30000;

// The corps identity: name 16 and creation stamp 6.
constexpr int kCorpsIdentitySize = 22;

// What the handshake reads and sets.
struct PeerHandshake {
  GameLink* link = nullptr;
  GameSettings* settings = nullptr;        // partner identity (0-21), link mode (22)
  uint8_t* localRecordNumber = nullptr;    // 1 or 2
  uint8_t* setupProgressFlags = nullptr;
  const UserCorpsHeader* corps = nullptr;  // the own corps (null: none)
  LinkPlayerTable* players = nullptr;      // the live player table
  int* receivedRecords = nullptr;          // player records received since the start
  int* fullStates = nullptr;               // full states accepted for this machine (cleared)
  // The string of the last message the handshake showed (0 none).
  int lastMessage = 0;
};

// Stores a received player record and counts it (the session's handler for
// code 139 calls this): a record of a finished army is counted only; one
// with an army goes to that army's entry, one without to the entry of the
// sender's slot (1 to 3), or with no slot given to the first free entry.
void StorePlayerRecord(PeerHandshake& h, const uint8_t record[sizeof(LinkPlayerRecord)], int slot = -1);

// mode 1 (host, player 1) or 2 (guest, player 2); 0 on success, -1 when
// the handshake failed (its message shown) or the mode cannot run.
int ConnectToPeer(PeerHandshake& h, int mode);

}  // namespace dz::link
