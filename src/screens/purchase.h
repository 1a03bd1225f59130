// Weapon purchase from the corps' purchasable list into one record of the
// corps unit screen, and weapon development, which adds weapons of the
// corps' weapon type to that list for their cost.
#pragma once

#include <cstdint>
#include <vector>

#include "corps/corps_edit.h"
#include "screens/setup_steps.h"

namespace dz {

constexpr int kPurchaseRows = 14;
constexpr int kDevelopmentRows = 10;
constexpr int PurchaseRowTop(int row) { return 76 + 21 * row; }
constexpr int DevelopmentRowTop(int row) { return 98 + 21 * row; }

// Buys one purchasable weapon into r on header h (both the caller's
// copies, which it writes): 0 after a purchase, -1 when left without one.
// firstRow keeps the list's first shown row between calls.
int RunWeaponPurchase(SetupContext& c, UserCorpsHeader& h, UserUnitRecord& r, int& firstRow);
void DrawPurchaseRows(SetupContext& c, const UserCorpsHeader& h, int column, int row, int first, int rows);

// The development list of the preparation screen; each weapon developed
// is written to the working file at once.
void RunWeaponDevelopment(SetupContext& c);
void DrawDevelopmentRows(SetupContext& c, int column, int row, int first, int rows, const std::vector<int>& list);

// UNIT.RQA of the data directory, whole (empty when it cannot be read).
std::vector<uint8_t> ReadWeaponCatalogue(const SetupContext& c);

}  // namespace dz
