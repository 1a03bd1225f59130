// The military budget (funds buy materials and fuel through a digit
// field) and the corps information window of the preparation screen.
#pragma once

#include <cstdint>

#include "screens/setup_steps.h"

namespace dz {

// Changes are written to the working file on leaving, header only; a file
// changed on disk meanwhile is refused and the live header stays as it was.
void RunBudgetScreen(SetupContext& c);

// The digit field at (column, row): each digit a full-width figure at
// column + 2i. The value confirmed (never above maximum), or -1.
int32_t EditNumberField(int column, int row, int32_t value, int digits, int32_t maximum);

// The corps' names, stamp, weapon type, sortie, opponent (peerName, 16
// bytes, or nullptr for none) and slot, until a click or a while passes.
void ShowUserCorpsInfo(SetupContext& c, int slot, const uint8_t* peerName);

}  // namespace dz
