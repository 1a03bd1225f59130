#include "game/play_end.h"

#include <cstring>
#include <string>

#include "engine/victory.h"
#include "game/game.h"
#include "game/play_scene.h"
#include "link/setup/chat_screens.h"
#include "link/setup/image_transfer.h"
#include "link/session/link_bytes.h"
#include "link/play/net_save.h"
#include "link/setup/setup_partners.h"
#include "platform/clock.h"
#include "platform/stage_trace.h"
#include "records/game_settings.h"
#include "screen/command_routing.h"
#include "screen/input_wait.h"
#include "screen/message_box.h"
#include "screen/portrait.h"
#include "shell/app.h"
#include "shell/host.h"
#include "shell/link_iface.h"
#include "shell/res_strings.h"
#include "shell/shell_state.h"

namespace dz {

namespace {

constexpr int kStrGameOverLink = 11000;
constexpr int kStrWonLink = 11001;
constexpr int kStrLostLink = 11002;
constexpr int kStrPartnerAborted = 11003;
constexpr int kStrPartnerEnded = 11004;
constexpr int kStrPartnerSaving = 11005;
constexpr int kStrChatArrived = 11011;
constexpr int kStrGatheringSave = 2570;
// After the end texts, the partner is given these taken-replies so that a
// send it is in the middle of ends.
constexpr int kEndReplies = 20;
constexpr int kEndReplyGapMs = 200;

std::string Str(int id) { return LoadResString(id); }

void BindSaveTables(GameParts& g) {
  uint8_t* table = reinterpret_cast<uint8_t*>(&g.gameMode.Players());
  g.netSave.linkTable = table;
  g.netSave.queueUnit = g.engine.queueUnit;
  g.netSave.queueFlags = g.engine.queueFlags;
  if (!g.tables) return;
  GameFileLink& l = g.tables->files.link;
  l.linkTable = table;
  l.armyNewsBlocks = g.netSave.NewsBlocks();
  l.armyChatLogs = g.netSave.ChatLogs();
}

// This machine's part of a network save: its news block (the news log, the
// chat log, the live corps header, 256 zero bytes), its chat buffer and
// its player record.
void FillOwnSaveBlocks(link::OwnSaveBlocks& o) {
  GameParts& g = GamePart();
  WorldState& w = g.world;
  o.army = w.OwnArmy();
  std::memset(o.news, 0, sizeof o.news);
  size_t at = 0;
  if (g.tables && g.tables->files.live.newsLog) std::memcpy(o.news, g.tables->files.live.newsLog, kNewsLogBytes);
  at += kNewsLogBytes;
  std::memcpy(o.news + at, g.chat.Log(), link::kChatLogUsedBytes);
  at += link::kChatBufferBytes;
  const UserCorpsHeader* corps = g.tables ? g.tables->files.live.corps : nullptr;
  if (corps) std::memcpy(o.news + at, corps, sizeof *corps);
  std::memset(o.chat, 0, sizeof o.chat);
  std::memcpy(o.chat, g.chat.Log(), link::kChatLogUsedBytes);

  // The record the set-up sends (code 139), with the army's done word.
  LinkPlayerRecord r = g.tables ? link::OwnLinkPlayerRecord(g.tables->files, g.gameLink.OwnId()) : LinkPlayerRecord{};
  if (const LinkPlayerTable* t = &g.gameMode.Players(); o.army >= 1 && o.army <= kLinkPlayerRecords)
    r.armyDone = t->player[o.army - 1].armyDone;
  std::memcpy(o.record, &r, sizeof r);
}

void GatherForSave(GameParts& g) {
  BindSaveTables(g);
  TalkPortraitInGame(0, Str(kStrGatheringSave).c_str());
  struct Close {
    ~Close() { ClosePortraitBox(); }
  } close;
  g.netSave.Gather(PlayFrames(), Link().LocalRecordNumber() == 2);
}

void EndTexts(int restFrame, int stringId) {
  TalkPortraitInGame(0, Str(kStrGameOverLink).c_str());
  TypePortraitText(restFrame, Str(stringId).c_str());
  WaitClickOrTimeout(5);
  link::GameLink& link = GamePart().gameLink;
  Clock& clock = CurrentClock();
  for (int i = 0; i < kEndReplies && link.IsLinkConnected(); ++i) {
    while (link::LinkPutByte(link, link::kReplyTaken) != 0 && link.IsLinkConnected()) link.WaitPass();
    // The gap pumps, so that the window and the link stay served.
    const uint32_t start = clock.TickCount();
    while (clock.TickCount() - start < kEndReplyGapMs && link.IsLinkConnected()) link.WaitPass();
  }
}

}  // namespace

void InstallPlayEndLink(GameParts& g) {
  g.defeat.withdrawArmy = [&g](int army) { WithdrawArmy(g.world, g.engine, army); };
  g.defeat.peerGameEnd = [&g](int kind) { HandlePeerGameEnd(g.world, g.engine, kind); };
  // The replaying machine's notice dialog takes the master's frames as the
  // map wait does: the rest of the master's tick, up to its own dialog.
  g.defeat.serveFrames = [&g] {
    if (g.playLink.Active() && !g.playLink.RunsWorld()) g.playLink.TakeGameFrames();
  };
  g.linkSession.serveDefeatNotices = [] { ServePlayEnd(); };
  g.linkSession.gatherSaveData = [&g] { GatherForSave(g); };
  g.linkSession.sendSaveDone = [&g] { g.netSave.SendSaveDone(PlayFrames()); };
  g.netSave.fillOwn = &FillOwnSaveBlocks;
  g.netSave.sink = PlayFrameSink();
}

link::FrameLink& PlayFrames() { return GamePart().playLink.Frames(); }

const link::FrameLink::FrameSink& PlayFrameSink() {
  static const link::FrameLink::FrameSink sink = [](const link::GameBuffer& b) { GamePart().playLink.Dispatch(b); };
  return sink;
}

int SendPlayFrame(const link::GameBuffer& b, bool noSync) { return GamePart().playLink.SendGameMessage(b, noSync); }

int SendGameSignal(int kind) {
  link::GameBuffer b;
  link::MakeSignal(static_cast<uint8_t>(kind), b);
  return SendPlayFrame(b, true);
}

void StartPlayEnd() {
  GameParts& g = GamePart();
  g.defeat.Reset();
  // An unanswered message from the preparation screen would refuse every
  // chat of the game.
  g.chat.ResetChatOutbox();
  BindSaveTables(g);
}

void ServePlayEnd() {
  // The replaying machine shows a notice once it has handled the frames
  // that came before it: its world is then the master's as it found the
  // army beaten, and its result screen counts the same losses.
  if (GamePart().playLink.FramesWaiting()) return;
  GamePart().defeat.ShowPending(CurrentHost());
}

void RetreatCommand() {
  if (MapConfirmBox(LoadResString(kStrRetreatQuestion).c_str(), 56, 50) != 0) return;
  if (Link().IsLinkGame()) SendGameSignal(link::kMsgGameOver);
  EndGame(kGameEndLost);
}

void BackToPreparationCommand() {
  if (MapConfirmBox(LoadResString(kStrBackToSetupQuestion).c_str(), 56, 50) != 0) return;
  if (Link().IsLinkGame()) {
    SendGameSignal(link::kMsgAborted);
    Link().Close();
    // The preparation screen sees a standalone game, not a link mode
    // without a link.
    SetLinkMode(0);
  }
  MenuRouting().MenuCommandPending = 0;
  EndGame(kGameEndPreparation);
}

void AnnounceQuit() {
  if (Link().IsLinkGame()) SendGameSignal(link::kMsgLinkEnded);
}

void ChatCommand(int item) {
  GameParts& g = GamePart();
  const link::ChatSide side =
      link::GameChatSide(g.chat, Shell().dataDirectory, [](const uint8_t* outbox, size_t length) {
        link::GameBuffer b;
        link::MakeChat(outbox, length, b);
        SendPlayFrame(b, false);
      });
  switch (item) {
    case 0: link::ShowChatLogWith(side, 0); break;
    case 1: link::EnterChatMessageWith(side); break;
    case 2: link::SendCannedMessageWith(side); break;
    case 3: link::EditCannedMessagesWith(side); break;
    default: break;
  }
}

void ShowPartnerGameOver(int result) {
  if (result == 1) {
    EndTexts(6, kStrLostLink);
    EndGame(kGameEndLost);
  }
  if (result == 2 && GamePart().gameLink.TurnReceived()) {
    EndTexts(8, kStrWonLink);
    EndGame(kGameEndWon);
  }
}

namespace {

// The master passes a partner's abort, link end or chat on to every other
// open partner, then the partner it came from is selected again.
void RelayToOtherPartners(const link::GameBuffer& b) {
  link::GameLink& link = GamePart().gameLink;
  if (!link.IsLinkMaster() || !link.IsLinkConnected()) return;
  link::ForEachOpenPartner(link, link.PartnerSlot(), [&] { SendPlayFrame(b, true); });
}

void RelaySignal(int kind) {
  link::GameBuffer b;
  link::MakeSignal(static_cast<uint8_t>(kind), b);
  RelayToOtherPartners(b);
}

}  // namespace

void ShowPartnerAborted() {
  RelaySignal(link::kMsgAborted);
  TalkPortraitInGame(0, Str(kStrPartnerAborted).c_str());
  WaitClickOrTimeout(5);
  ClosePortraitBox();
  Link().Close();
  SetLinkMode(0);
  EndGame(kGameEndPreparation);
}

void ShowPartnerEndedLink() {
  RelaySignal(link::kMsgLinkEnded);
  TalkPortraitInGame(4, Str(kStrPartnerEnded).c_str());
  WaitClickOrTimeout(5);
  ClosePortraitBox();
  EndGame(kGameEndQuit);
}

void ServePartnerSaving() {
  GameParts& g = GamePart();
  BindSaveTables(g);
  TalkPortraitInGame(0, Str(kStrPartnerSaving).c_str());
  struct Close {
    ~Close() { ClosePortraitBox(); }
  } close;
  g.netSave.AnswerSave(PlayFrames(), Link().LocalRecordNumber() == 1);
}

void ShowChatArrived(const uint8_t* text) {
  {
    link::GameBuffer relay;
    relay.kind = link::kMsgChat;
    relay.length = link::kChatLength;
    std::memcpy(relay.payload, text, link::kChatLength);
    RelayToOtherPartners(relay);
  }
  char line[link::kChatLineTextBytes + 1] = {};
  std::memcpy(line, text, link::kChatLineTextBytes);
  TalkPortraitInGame(0, Str(kStrChatArrived).c_str());
  link::AddChatLine(GamePart().chat.Log(), link::kChatReceivedMark, text, link::kChatLineTextBytes);
  TraceStage("chat-received");
  MapShowMessageLow(line, 1, 15);
  ClosePortraitBox();
}

// ---------------------------------------------------------------- game side

void FrameDisplayOfGame::ShowChat(const uint8_t* text) { ShowChatArrived(text); }
int FrameDisplayOfGame::EvaluateVictory() { return ::dz::EvaluateVictory(GamePart().world, GamePart().engine); }
void FrameDisplayOfGame::GameOver(int result) { ShowPartnerGameOver(result); }
void FrameDisplayOfGame::PartnerAborted() { ShowPartnerAborted(); }
void FrameDisplayOfGame::PartnerEndedLink() { ShowPartnerEndedLink(); }
void FrameDisplayOfGame::PartnerSaving() { ServePartnerSaving(); }

void EngineServicesOfGame::NotifyLinkArmies(const int* hq, int kind) {
  GameParts& g = GamePart();
  bool notified = false;
  if (hq) {
    for (int a = 1; a <= kArmyCount; ++a) {
      const ArmyRecord* r = g.engine.Army(a);
      if (!r || r->status != kArmyActive || hq[a] != 0) continue;
      // The army's 50 unit records as they stand, then the notice.
      uint8_t units[link::kArmyUnitBytes];
      constexpr int kPerArmy = static_cast<int>(link::kArmyUnitBytes / sizeof(UnitRecord));
      for (int i = 0; i < kPerArmy; ++i)
        std::memcpy(units + i * sizeof(UnitRecord), &g.world.unit(kPerArmy * (a - 1) + i), sizeof(UnitRecord));
      if (g.gameLink.IsLinkConnected()) g.gameLink.SendArmyUnits(static_cast<uint8_t>(a), units);
      g.defeat.Notify(a, kind);
      notified = true;
    }
  }
  // The rules evaluate after every served unit: a general notice already
  // waiting is not sent again.
  if (!notified && kind != 0 && g.defeat.Notice().endKind != kind) g.defeat.Notify(0, kind);
}

void LinkSideOfGame::OnDefeatNotice(int, const link::LinkMessage& m) {
  // The notice withdraws the beaten army: in play after the frames the
  // master sent before it, as the master withdrew it.
  if (!GamePart().play.running) {
    GamePart().defeat.Receive(m);
    return;
  }
  link::LinkMessage notice = m;
  notice.body = nullptr;
  notice.bodyLength = 0;
  GamePart().playLink.AfterEarlierFrames([notice] { GamePart().defeat.Receive(notice); });
}

void LinkSideOfGame::OnLinkClosed() { GamePart().defeat.MarkDone(); }

}  // namespace dz
