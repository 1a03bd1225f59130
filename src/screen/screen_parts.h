// The screen services' part of the game state.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/game_state.h"
#include "screen/command_routing.h"
#include "screen/font.h"
#include "screen/input.h"
#include "screen/message_box.h"
#include "screen/picture.h"
#include "screen/portrait.h"
#include "screen/raster.h"
#include "screen/upcalls.h"
#include "screen/zones.h"

namespace dz {

struct ScreenParts {
  InputState input;
  ClickZoneState zones;
  FontState fonts;
  PortraitState portrait;
  MultiLineState multiLine;
  MenuRoutingState menuRouting;
  BackingStoreStack backingStore;
  // The backing store's own area while the application has none (made on
  // first use, kBackingStoreAreaBytes + 16 for the alignment).
  std::unique_ptr<uint8_t[]> ownBackingArea;
  ScreenServiceHooks services;
  const uint8_t* commandIcons = nullptr;
  int commandIconCount = 0;
  bool (*monochromeQuery)() = nullptr;
  PictureSetState pictureSets;
  // Writes off the page assert in debug builds unless a test switched it off.
#ifdef NDEBUG
  bool clipAssertions = false;
#else
  bool clipAssertions = true;
#endif
  ScreenUpcalls defaultUpcalls;
  ScreenUpcalls* upcalls = nullptr;
};

}  // namespace dz
