// The corps unit screen of the preparation screen: the 100 records of the
// working corps file on a 12-row list, in five modes. Every change is
// written to the file at once, record and header together.
#pragma once

#include <cstdint>

#include "corps/corps_edit.h"
#include "screens/setup_steps.h"

namespace dz {

enum CorpsScreenMode : int {
  kCorpsModePack = 0,       // weapon exchange (choice of pack)
  kCorpsModeReplenish = 1,  // replenishment and repair
  kCorpsModeDispose = 2,
  kCorpsModeRename = 3,
  kCorpsModePurchase = 4,
};

constexpr int kCorpsListRows = 12;
constexpr int kCorpsListColumn = 10;
constexpr int kCorpsListTop = 40;
constexpr int kCorpsListWidth = 50;
constexpr int kCorpsRowsTop = 88;  // first row's text
constexpr int CorpsRowTop(int row) { return kCorpsRowsTop + 21 * row; }

void RunCorpsUnitScreen(SetupContext& c, int mode);

// The title line and column heads for the mode; the funds figure.
void DrawCorpsScreenTitle(int column, int row, int width, int rows, int mode, int32_t funds);
void DrawCorpsFunds(int32_t funds);
void DrawCorpsUnitRows(WorldState& w, const UserCorpsFile& f, int column, int row, int first, int rows, int mode);

// The pack table of weapon w with the record's pack current: the chosen
// pack 0 to 3, or -1.
int ChooseWeaponPack(const WeaponRecord& w, int current);
// Repair, cut back or buy members for record r of weapon w out of funds;
// 0 when the record changed, -1 otherwise.
int ReplenishUserUnit(UserUnitRecord& r, const WeaponRecord& w, int32_t& funds, int column, int row);

}  // namespace dz
