// The game screen's save command: the ten save slots (file numbers 40 to
// 49 of the data folder) listed with their comments, a comment typed for
// the chosen slot, and the game written with the save writer.
//
// A slot that holds a file which is not one of this program's (no "RQ" at
// its start, or one that cannot be read) is taken: it is not listed, and a
// new save never takes its number, so a file of another program is never
// overwritten.
#pragma once

#include <cstdint>
#include <string>

#include "corps/gamefile.h"
#include "corps/gamefile_io.h"
#include "corps/gamefile_tables.h"
#include "screen/text.h"

namespace dz {

enum SaveScreenStrings : int {
  kStrSaveBlue = 2573,          // " BLUE"
  kStrSaveRed = 2574,           // " RED"
  kStrSaveGreen = 2575,         // " GREEN"
  kStrSaveYellow = 2576,        // " YELLOW"
  kStrSaveCommentTemplate = 2580,  // "000/00:00 (AM)"
  kStrSaveRowMap = 2590,        // "MAP"
  kStrSaveRowGame = 2591,       // "GAME"
  kStrSaveNewFile = 2600,       // "NEW FILE"
  kStrSaveDate = 2601,          // "00.00.00 00:00"
  kStrSaveUp = 2602,            // "↑"
  kStrSaveDown = 2603,          // "↓"
  kStrSaveTitle = 2604,         // "マップの書き込み"
  kStrSaveHeadNo = 2606,        // "No Type Map Name"
  kStrSaveHeadComment = 2607,   // "Comment"
  kStrSaveHeadDate = 2608,      // "Save Date&Time"
};

constexpr int kSaveSlotCount = kLastSaveSlot - kFirstSaveSlot + 1;  // 10
constexpr uint8_t kSaveEntryNewFile = 255;
constexpr uint8_t kSaveEntryGame = 0x80;  // added to the number of a saved game
constexpr int kSaveCommentBytes = 32;

// What the ten slot files hold. An entry is a slot number (another file of
// the game, a map), a slot number + 0x80 (a saved game) or 255 (NEW FILE,
// present when fewer than ten entries are listed and a number is free).
struct SaveSlotList {
  uint8_t entry[kSaveSlotCount] = {};
  int count = 0;
  // The first 256 bytes of each slot file (zero for a free slot).
  GameFileHeader header[kSaveSlotCount] = {};
  bool taken[kSaveSlotCount] = {};    // a file (of any kind) is there
  bool foreign[kSaveSlotCount] = {};  // taken by a file that is not the game's

  // The slot number of entry i: 40..49, or the number a new file gets, or
  // -1 (no free number).
  int Number(int i) const;
  // The lowest number from 40 up that no file takes, or -1.
  int FreeNumber() const;
  // The header of a listed slot entry, or nullptr (NEW FILE).
  const GameFileHeader* HeaderOf(int i) const;
};

// Reads the headers of slots 40 to 49 in dir and lists them.
void ScanSaveSlots(const std::string& dir, GameFileSystem& fs, SaveSlotList& out);

// "%sMAP%d%d.RQA" of a slot number.
std::string FormatSlotFileName(const std::string& dir, int number);

// The default comment ("ddd/hh:mm (AP)" and the colour names of the armies
// of player records 1 and 2) into the header's comment field.
void BuildSaveComment(GameFileHeader& h);

// A one-line editor of text (zero-terminated, at most maximum bytes) at
// (column, y): the new length once Return or a click ends it (text then
// holds the edited text), -1 on Esc or a right click (text unchanged) or
// for a text of 60 bytes or more.
int EditSaveComment(int column, int y, uint8_t* text, int maximum);

// The slot screen on the game page and its choice: the list index, or -1
// when cancelled.
void DrawSaveScreen(const SaveSlotList& list);
int ChooseSaveSlot(const SaveSlotList& list);

// The save command: 0 after a save, -1 when cancelled or failed (a failed
// save leaves the slot's old file as it was and says so).
int SaveGameToSlot(GameFileContext& ctx, const std::string& dir, GameFileSystem& fs = DefaultGameFileSystem());

}  // namespace dz
