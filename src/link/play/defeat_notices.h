// Defeat notices of a two-player game: the master's victory rules find an
// army beaten (or the game over for everybody), the master records the
// notice and sends it (code 144); every machine shows the defeat dialog
// from its input waits; only the master's player closes it, and the
// master's OK closes it everywhere. Afterwards each machine ends its game
// with the notice's end kind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace dz {
class Host;
}

namespace dz::link {

class GameLink;
struct LinkMessage;

constexpr int kDefeatDialog = 527;
constexpr int kDefeatTextControl = 1015;
constexpr int kDefeatOkControl = 1;
// "%s陣営が敗北しました。" and the dialog's OK label.
constexpr int kStrDefeatText = 11006;
constexpr int kStrDefeatOk = 11960;

// The army's colour name in the notice text ("BLUE" to "YELLOW"); empty
// outside 1 to 4.
const char* ArmyColourName(int army);
// The notice text for army 1 to 4 (UTF-8); empty outside.
std::string FormatDefeatText(int army);

struct DefeatNotice {
  bool pending = false;  // a notice waits to be shown
  uint16_t army = 0;     // 1 to 4 a beaten army, 0 a general notice
  uint16_t endKind = 0;  // 1 the game is over, 2 the time limit, 0 none
  bool done = false;     // acknowledged: the open dialog closes
  std::string text;      // UTF-8
};

class DefeatNotices {
 public:
  explicit DefeatNotices(GameLink& link) : link_(link) {}

  // The army leaves the game (the engine's WithdrawArmy).
  std::function<void(int army)> withdrawArmy;
  // The game ends after the notice (the engine's HandlePeerGameEnd); in
  // the game it does not return.
  std::function<void(int kind)> peerGameEnd;
  // Each tick of the open dialog, after the link's messages: the partner's
  // frames are taken (the replaying machine's play link). The master's
  // tick may still send frames after its notice until its own dialog
  // opens; unanswered, they would hold it there, and its OK would never
  // come.
  std::function<void()> serveFrames;

  const DefeatNotice& Notice() const { return n_; }
  bool IsPending() const { return n_.pending; }

  // ResetDefeatNotice: nothing pending, no army, no end kind.
  void Reset();
  // NotifyDefeat: records a notice (army 0 to 4; any other is refused and
  // false returned); the connected master sends it to the partners.
  bool Notify(int army, int endKind);
  // The action of code 144: a notice (1) or its acknowledgement (0).
  void Receive(const LinkMessage& m);
  // MarkDefeatNoticeDone: the open dialog closes; nothing pending.
  void MarkDone();
  // ShowPendingDefeat: a pending notice of an army is shown (the dialog
  // runs until the master's OK); then a stored end kind ends the game.
  // host null: no dialog is shown.
  void ShowPending(Host* host);

  // The dialog's OK on this machine (only the master's player has one).
  void AcknowledgeFromDialog();
  // One 60 ms tick of the open dialog: the link's messages are taken, then
  // the frames (serveFrames).
  void DialogTick();
  bool OkShown() const;

 private:
  void SetPending(bool pending);

  GameLink& link_;
  DefeatNotice n_;
};

}  // namespace dz::link
