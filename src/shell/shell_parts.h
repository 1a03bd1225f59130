// The shell layer's part of the game state.
#pragma once

#include <string>
#include <unordered_map>

#include "platform/game_state.h"
#include "shell/app.h"
#include "shell/dialogs.h"
#include "shell/file_access.h"
#include "shell/fonts.h"
#include "shell/frame.h"
#include "shell/host.h"
#include "shell/link_iface.h"
#include "shell/pages.h"
#include "shell/shell_state.h"
#include "shell/sound.h"
#include "shell/upcalls.h"
#include "shell/view.h"

namespace dz {

// Shell(), View() and Sound() return references to members of this object, so such a reference is
// good only while the object lives.
struct ShellParts {
  Host* host = nullptr;
  CZlkwApp* app = nullptr;
  ShellState shell;
  PageState pages;
  PageTiming pageTiming;
  ViewState view;
  FrameState frame;
  CommandPaletteWindow* palette = nullptr;
  bool defeatNoticePending = false;
  SoundContext sound;
  WorkAreaPointers workAreas;
  FontCreator fontCreator = nullptr;
  AppEvents events;
  LinkSession standaloneLink;
  LinkSession* link = nullptr;
  ShellUpcalls defaultUpcalls;
  // Borrowed, not owned; while it is null, ShellUp() falls back to defaultUpcalls.
  ShellUpcalls* upcalls = nullptr;
  int language = 0;
  // String-table texts handed out by reference, one copy per entry.
  std::unordered_map<const void*, std::string> internedSjis;
  // Keyed by address, not by text; unordered_map keeps its elements in place when it grows, so a
  // reference handed out stays valid until its entry is erased.
  std::unordered_map<const void*, std::string> internedUtf8;

  ShellParts() = default;
  ShellParts(const ShellParts&) = delete;
  ShellParts& operator=(const ShellParts&) = delete;
};

}  // namespace dz
