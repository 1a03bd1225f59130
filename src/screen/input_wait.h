// The game-side input polls and waits that every widget uses: one
// ScanKeyCode per poll from the pointer, the buttons and the key queue, and
// the timed waits built on them.
//
// Poll results: 0x1C00 a left click (or Return), -1 a right click (or Esc in
// the polls that say so), another key's code, 0 nothing.
#pragma once

#include <cstdint>

#include "shell/host.h"

namespace dz {

constexpr int kPollLeftClick = 0x1C00;
constexpr int kPollRightClick = -1;

// GameSettings bytes read here (0 while no record is bound).
int GameSettingsByte(int offset);

// Reads the buttons and stores the pointer in Input().polledPointer.
int PollPointerButtons();

// ---------------------------------------------------------------------------
// Polls and flushes

int PollInput();
int PollInputKeysFirst();
void WaitButtonsReleased();
void FlushInput();

// ---------------------------------------------------------------------------
// Timed waits

int WaitClickOrTimeout(int n);
int WaitClickOrTimeoutPlain(int n);
void WaitMessagePause(int n);
int WaitClickServingLink(int n);
void AlertPause(int kind);
int IsAbortChordHeld();
int CompareBytes(const void* a, const void* b, int n);

// Sets the pointer shape unless it is already the cached one.
void SetCursorKindCached(int kind);

}  // namespace dz
