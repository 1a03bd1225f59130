// Recall of deployed corps units on the preparation screen: by hand (the
// player picks own units on the map, each comes back with everything it
// carries) or all at once. A recalled unit leaves the map and its slot,
// and its corps record loses its deployed reference, so it can be
// deployed again.
//
// A corps record and a unit belong together when the record has members,
// its deployed reference is the unit's index + 1 and the production
// serials agree. Unit references (deployed, carrier, cargo) index the unit
// table only when they lie in 1 to 200.
#pragma once

#include "corps/corps_slots.h"
#include "screens/setup_steps.h"

namespace dz {

enum RecallStrings : int {
  kStrRecallNone = 11322,
  kStrRecallPick = 11323,
  kStrRecallNotOwn = 11324,
  kStrRecallSomeLeft = 11325,
  kStrRecallNothingDeployed = 11326,
  kStrRecallSerialDiffers = 11327,
  kStrRecallCargoLeft = 11328,
  kStrRecallOtherFile = 11343,
  kStrRecallWriteFailed = 63326,
};

// The queue of a recall with cargo: the unit and what it carries, its
// cargo's cargo and so on, at most this many.
constexpr int kRecallQueueSize = 49;

// The working file, when units are deployed and it holds the live corps;
// 0, or -1 after its message (nothing deployed, another corps) or when it
// is missing or unreadable.
int OpenCorpsFileForRecall(SetupContext& c, UserCorpsFile& f);

// Recalls unit u (0 to 199) into f: its record is found and freed, the
// unit leaves its carrier (which gets the room back) and the map (the
// cell keeps only fog, shown and redraw), and its slot is cleared. -1 when
// u has no record (no message), the serials differ ("製造番号が合いません")
// or the unit still carries a unit (that would be left without its
// carrier). The file is not written here.
int RecallCorpsUnit(SetupContext& c, UserCorpsFile& f, int u);

// Recalls u and everything it carries, cargo before its carrier; the
// number of units that could not be recalled (their carriers stay too).
int RecallCorpsWithCargo(SetupContext& c, UserCorpsFile& f, int u);

// The two preparation commands. Each writes the working file once at the
// end of a recall; when that write fails the units go back where they
// were and the player is told.
void RecallAllCorps(SetupContext& c);
void RecallSelectedCorps(SetupContext& c);

}  // namespace dz
