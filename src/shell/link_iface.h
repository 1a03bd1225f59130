// The application's view of the two-player link session. The session
// itself is built by the link subsystem; until one is installed the
// standalone session stands in: it never reports a lost link and sends
// nothing.
#pragma once

namespace dz {

class LinkSession {
 public:
  virtual ~LinkSession() = default;
  // The session has noticed that the partner is gone.
  virtual bool IsLost() { return false; }
  virtual void ClearLost() {}
  // Closes the link (CloseLink); harmless when none is open.
  virtual void Close() {}
  // Closes the link as the program ends: the partners are told that this
  // side leaves, and the close waits a bounded time for that to go out.
  virtual void CloseAtExit() { Close(); }
  // Tells the partners about this machine's busy state (control code 131).
  virtual void SendBusy(bool /*busy*/) {}
  // The partner slot the session talks to; scenes may change it and the
  // scene loop puts it back after each scene.
  virtual int CurrentPartnerSlot() { return 0; }
  virtual void SelectPartnerSlot(int /*slot*/) {}

  // A two-player game runs; a connected link on the partner side
  // (connected and not master).
  virtual bool IsLinkGame() { return false; }
  virtual bool IsConnected() { return false; }
  virtual bool IsMaster() { return false; }
  virtual bool PartnerSide() { return false; }
  virtual int CountPresentPlayers() { return 0; }
  // The record number of this machine's player: 2 on the replaying machine.
  virtual int LocalRecordNumber() { return 1; }
  // Set-up and play codes: one waits, handle it, look for new ones. busy
  // is above 0 inside a nested screen, which leaves the codes that only the
  // preparation screen's main loop may act on pending.
  virtual bool LinkCodePending() { return false; }
  virtual void HandleLinkCode(int /*busy*/) {}
  virtual void PollLinkCodes() {}
  // The set-up screens' keep-alive: clears the ping count and sends the
  // ping (set-up code cR) to every peer; and whether input must wait (a
  // partner's ping not yet matched by its answer to ours, or a set-up unit
  // record not yet acknowledged with kU).
  virtual void BroadcastSetupPing() {}
  virtual bool SetupInputHeld() { return false; }
  // Sends the unit block of an army (1 to 4) to the partner, after the
  // set-up changed which of its units stand on the map.
  virtual void SendArmyUnits(int /*army*/) {}
  // The play screen's waits: defeat notices, the partner's game frames,
  // the turn signal while the world is held.
  virtual void ServeDefeatNotices() {}
  virtual void TakeGameFrames() {}
  // Frames from the partner wait for TakeGameFrames (the replaying
  // machine in play): the map wait's next round should come at once.
  virtual bool GameFramesWaiting() { return false; }
  virtual void SendTurnSignal() {}
  // Tells the partner the new game speed.
  virtual void SendGameSpeed(int /*speed*/) {}
  // The pump's link step, run on every pump pass while a link is open:
  // takes the partner's messages and hands on the kept sends. True when it
  // took or sent anything (the waiting loop then looks again).
  virtual bool PumpLink() { return false; }
  // Milliseconds until the link has work due on the game thread, or -1;
  // a waiting pump pass sleeps no longer than this (the worker's wake-up
  // ends the sleep early when a message arrives).
  virtual int MsUntilLinkDue() { return -1; }
  // Tells every open partner that this side started its set-up afresh
  // (set-up code sG followed by 'I'), so that they call their corps back.
  virtual void SendSetupRestart() {}
  // Starting together: tells every open partner that this side pressed
  // start (set-up code sG followed by 'G') and sends the ready message;
  // whether every present partner is ready (true without a link); the
  // master's heartbeats, when due.
  virtual void SendSetupStart() {}
  virtual bool AllPlayersReady() { return true; }
  virtual void SendHeartbeats() {}
  // Tells every open partner that this side reset its set-up (set-up code
  // sG followed by 'R'), so that they set up again from the start.
  virtual void SendSetupReset() {}
  // Before a save of a two-player game: tells every open partner that this
  // side saves and gathers what only the partners hold (their news logs,
  // chat logs and player records; on the second player's machine the first
  // player's action queue) into the tables the save writes. Nothing to
  // gather without a link.
  virtual void GatherSaveData() {}
  // After the save screen closed, saved or cancelled: "save done" to every
  // open partner.
  virtual void SendSaveDone() {}

  // ---- country claims, alliances and set-up unit records
  // A country claim (kind 1, value the claimant's record number) or an
  // alliance (kind 2, value the ally's army number, 0 none) for army index
  // 0 to 3, to every partner.
  virtual void BroadcastCampMessage(int /*kind*/, int /*armyIndex*/, int /*value*/) {}
  // A unit record of the set-up map to every partner: kind 0 placed, 1
  // changed, 2 moved, 3 removed. WaitUnitTransfer waits until the partner
  // took the last one sent (kU), the abort chord, a link gone down or the
  // transfer's time limit.
  virtual void BroadcastSetupUnitRecord(int /*unit*/, int /*kind*/) {}
  virtual void WaitUnitTransfer() {}
  // The records sent are no longer awaited (the army block that went after
  // them stands for them).
  virtual void ForgetUnitTransfer() {}
  // After a corps slot change: the new corps identity (name 16 bytes,
  // creation stamp 6) to the partners.
  virtual void SendCorpsIdentity(const unsigned char* /*identity*/) {}
  // Set-up records: after a country claim the claimed army's record
  // (kind 1 to 4) to every open partner, this machine's player record
  // (control code 139) to the current peer, and on the master one more
  // heartbeat slot.
  virtual void SendSetupRecord(int /*kind*/) {}
  virtual void SendPlayerRecord() {}
  virtual void AddHeartbeatSlot() {}
};

// The session of this process (the standalone one unless the link
// subsystem installed its own). Never null.
LinkSession& Link();
// Installs a session (nullptr restores the standalone one). Not owned.
void SetLinkSession(LinkSession* session);

// One turn of the link on the preparation side's screens: a pending set-up
// code is handled (false when it is still pending afterwards), else the
// peers are polled.
bool ServeSetupLinkTurn(LinkSession& link);
// Turns of waiting for the partner after which the set-up ping goes out
// again.
constexpr int kSetupPingRepeatTurns = 65280;
// One turn of a set-up screen's input hold: while the partner's ping or a
// sent unit record is unanswered, the pump runs once (the ping goes out
// again after kSetupPingRepeatTurns such turns) and the answer is true;
// false when input may be taken (the count of held turns starts again).
bool HoldSetupInputTurn(LinkSession& link, int& heldTurns);


}  // namespace dz
