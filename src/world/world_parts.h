// The world layer's part of the game state.
#pragma once

#include <memory>

#include "platform/game_state.h"
#include "world/map_input.h"
#include "world/mapview.h"
#include "world/overview.h"
#include "world/renderer.h"
#include "world/renderer_cache.h"

namespace dz {

// Groups the map view, its input and drawing state and the colour tables with the world's upcalls;
// tileColours is allocated with each instance and owned by it, and upcalls starts null.
struct WorldParts {
  MapView mapView;
  MapInputState mapInput;
  MapRenderState renderer;
  RenderPassState renderPass;
  std::unique_ptr<TileColourCache> tileColours = std::make_unique<TileColourCache>();
  OverviewColourTable overviewColours;
  WorldUpcalls defaultUpcalls;
  WorldUpcalls* upcalls = nullptr;
};

}  // namespace dz
