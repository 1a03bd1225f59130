// The end of a two-player game and what happens beside play: defeat
// notices, the game commands that end a link game (retreat, back to the
// preparation screen, quit), game chat, and the network save, as the game
// object wires them to its link session and the play scene calls them.
#pragma once

#include <cstdint>
#include <functional>

#include "link/play/frame_handlers.h"
#include "link/play/frame_link.h"
#include "link/play/game_frames.h"

namespace dz {

struct GameParts;

// Installs the end-of-game and save actions on the game's link session
// and notices (the game object's constructor calls it).
void InstallPlayEndLink(GameParts& g);

// The frame link of the running two-player game (the play link's) and the
// sink of the frames taken inside its waits (its dispatch).
link::FrameLink& PlayFrames();
const link::FrameLink::FrameSink& PlayFrameSink();
// A frame for the partner through the play link (nothing while no
// two-player play scene runs): the sync rules of SendGameMessage.
int SendPlayFrame(const link::GameBuffer& b, bool noSync);
// A signal (no payload) with no-sync flag 1.
int SendGameSignal(int kind);

// A play scene starts: no defeat notice, no undelivered set-up chat, the
// save tables bound.
void StartPlayEnd();
// The play scene's turn: a pending defeat notice shown (the input waits
// call it too).
void ServePlayEnd();

// The game commands (confirmations included). Each ends the game when
// confirmed and does not return then.
void RetreatCommand();
void BackToPreparationCommand();
// The quit after a good quick save: a link game tells the partner that the
// link ends.
void AnnounceQuit();
// The chat commands 0 (log), 1 (type), 2 (canned), 3 (edit canned).
void ChatCommand(int item);

// The partner's end-of-game frames, for the play screen's display of the
// frame handlers. They end the game (kinds 3 with a decided result, 4, 5).
void ShowPartnerGameOver(int result);
void ShowPartnerAborted();
void ShowPartnerEndedLink();
void ServePartnerSaving();
// A chat line arrived (49 text bytes): into the chat log and shown.
void ShowChatArrived(const uint8_t* text);

}  // namespace dz
