// The situation screen (【状態の確認】): a table of the four armies, one
// column an army and one row each for the name, status, commander, ally,
// funds, fuel, materials, deployed units and bonus. One routine with a
// side: the preparation copy recounts the deployed units of a freshly
// loaded map in a two-player game and hides the other player's figures.
#pragma once

#include <string>

#include "screens/reference_tables.h"

namespace dz {

constexpr int kSituationRows = 9;

// The side's text ids.
struct SituationStrings {
  int labels;     // nine row labels (a tenth follows, never drawn)
  int gameKind[3];  // standard, versus, link
  int status;     // five status names
  int commander;  // three commander names
  int title;
  int noAlly;
  int slash;
};
const SituationStrings& SituationStringsOf(InfoSide side);

// The game kind shown for a link mode: 0 standard, 1 versus (link modes 1
// and 2), 2 link game (3 and above).
int SituationGameKind(int linkMode);

// What one cell shows, worked out before anything is drawn. Values from
// saves and the link are checked here: a status past 4, a commander past
// 2 or an ally outside 1..4 (or the army itself) names nothing.
struct SituationCell {
  bool hidden = false;     // masked with the dither
  bool zeroed = false;     // the figures read 0 (the other player's, preparation side)
  int fillColour = -1;     // row 0: the army colour filling the cell, -1 none
  int ditherPlanes = -1;   // rows 2 and 3: the dither's colour planes, -1 none
  std::string text;        // rows 0 to 3: the text
  int textColour = 15;
  int32_t value = 0;       // rows 4 to 8
  int32_t startValue = 0;  // row 7: the start count
};
SituationCell SituationCellOf(InfoSide side, const InfoTables& t, int army, int row);

// The preparation copy's recount of the deployed units: in a two-player
// game on a freshly loaded map every army's live and start counts become
// its units with members in deployed slots (index modulo 50 below 40).
// True when it recounted.
bool RecountSituationUnits(const InfoTables& t);

void DrawSituationCellWith(InfoSide side, const InfoTables& t, int army, int row);
void DrawSituationCellInGame(const InfoTables& t, int army, int row);
void DrawSituationCell(const InfoTables& t, int army, int row);

// The whole table on the drawing page (the preparation side recounting
// first), without the wait.
void DrawSituationTable(InfoSide side, const InfoTables& t);
void ShowSituationScreenWith(InfoSide side, const InfoTables& t);
void ShowSituationScreenInGame(const InfoTables& t);
void ShowSituationScreen(const InfoTables& t);

}  // namespace dz
