/*
 * Repaints the game screen's resource rows straight from the world and army tables held by
 * TheNews(), keeping no state of its own. DrawArmyResourcePanel first blanks the chosen rows and
 * puts their labels back, then writes the values, so a shorter number leaves no old digits behind.
 * CountOwnLiveUnits supplies the last row by scanning the own army's block of units.
 */
#include "screens/resource_panel.h"

#include <string>


#include "screen/raster.h"
#include "screen/text.h"
#include "screens/news_log.h"
#include "screens/setup_steps.h"
#include "shell/res_strings.h"
#include "world/mapview.h"
#include "world/world_state.h"

namespace dz {

namespace {

constexpr int kPanelTop = 162;
constexpr int kPanelRowStep = 21;

}  // namespace

int CountOwnLiveUnits() {
  const WorldState* w = TheNews().t.world;
  if (!w) return 0;
  const int own = w->OwnArmy();
  if (own < 1 || own > kArmyCount) return 0;
  int n = 0;
  // A slot with members counts only when its army byte also names the own army.
  for (int i = ArmyFirstUnit(own); i < ArmyFirstUnit(own) + kDeployedPerArmy; ++i)
    if (w->unit(i).members != 0 && w->unit(i).army == own) ++n;
  return n;
}

void DrawArmyResourcePanel(int rows) {
  const NewsTables& t = TheNews().t;
  const uint8_t* flags = TheMapView().playStateFlags;
  if (flags && (*flags & kPlayPanelOpen)) return;
  if (!t.world || !t.armies || !t.header) return;
  const int own = t.world->OwnArmy();
  if (own < 1 || own > kArmyCount) return;
  const int count = CountOwnLiveUnits();

  for (int k = 0; k < 4; ++k) {
    // Bit k - 1 of rows picks band k: kPanelMaterials (2) passes only at k = 2, the band at y =
    // 162 + 21 * 2 = 204. The map name in band 0 has no bit and is repainted only with rows = 0.
    if (rows != 0 && (k == 0 || !(rows & (1 << (k - 1))))) continue;
    const int y = kPanelTop + kPanelRowStep * k;
    FillRectPixels(500, y, 636, y + 18, 0, kDrawSet);
    if (k >= 1) DrawTextAt(63, y + 2, LoadResString(kStrPanelFuel + k - 1).c_str(), kTextBold, 15);
  }
  if (rows == 0) {
    DrawTextAt(64, 246, LoadResString(kStrPanelCaption).c_str(), kTextBoldShadow, 6);
    // Map names are Shift-JIS in the game's files (as every file text), so
    // the name is drawn as text, the way the preparation panel draws it.
    const std::string name = TrimmedField(t.header->mapName, 16);
    DrawTextCentredInWidth(62, 164, name.c_str(), static_cast<int>(name.size()), 17, kTextBold, 15);
  }
  const ArmyRecord& a = t.armies[own - 1];
  if (rows == 0 || (rows & kPanelFuel)) {
    const int32_t fuel = a.fuel.get();
    DrawWideNumberLong(67, 185, fuel, 6, kTextBold, fuel < 10 ? 2 : 15);
  }
  if (rows == 0 || (rows & kPanelMaterials)) {
    const int32_t materials = a.materials.get();
    DrawWideNumberLong(67, 206, materials, 6, kTextBold, materials < 10 ? 2 : 15);
  }
  if (rows == 0 || (rows & kPanelUnitCount)) DrawWideNumber(71, 227, count, 2, kTextBold, count == 1 ? 2 : 15);
  RequestRedraw();
}

}  // namespace dz
