// Scene 1: the start-up and title stage. It probes the sound devices,
// binds the tables for the start-up side, plays the opening (the maker's
// notice fading in and out, the opening picture, the logo, the credit roll
// over the title tune), checks the game folder's marker file, runs the
// title menu (make a user disk and a corps, or start the game), makes the
// working corps file a copy of the chosen slot and loads the catalogues.
// It returns 2 (to the preparation screen) or 0 (quit).
#pragma once

#include <cstdint>
#include <string>

#include "corps/corps_slots.h"

namespace dz {

class FileSystem;

enum TitleStrings : int {
  kStrTitleLoadFailed = 11451,
  kStrDiskTitle = 11452,
  kStrPanelTitle = 11454,
  kStrPanelHeading = 11455,
  kStrPanelCorpsName = 11456,
  kStrPanelUserName = 11457,
  kStrPanelWeaponType = 11458,
  kStrCannotCreate = 11459,
  kStrWriteFailed = 11460,
  kStrDiskDone = 11461,
  kStrPleaseClick = 11462,
  kStrAbortQuestion = 11479,
  kStrAbortStop = 11480,
  kStrAbortGoOn = 11481,
  kStrUserDisk1 = 11494,
  kStrGameDisk1 = 11497,
  kStrMenuCreate = 11500,
  kStrMenuStart = 11501,
  kStrMenuCreateLit = 11502,
  kStrMenuStartLit = 11503,
  kStrCreateError = 11506,
  kStrCreateStopped = 11507,
  kStrDiskStart = 11508,
  kStrDiskReady1 = 11509,
  kStrDiskReady2 = 11510,
  kStrDiskReady3 = 11511,
  kStrButtonOk = 11512,
  kStrButtonStop = 11513,
  kStrMakerNotice = 11521,
  kStrSlotField = 62200,
  kStrSlotChoose = 62201,
  kStrSlotUsed = 62202,
  kStrSlotFree = 62203,
  kStrSlotSortied = 62204,
  kStrSlotUnusable = 62205,
  kStrQuitHint = 62206,
  kStrFolderReadOnly = 62207,   // the user folder takes no files; the folder on the next line
  kStrBackToTitle = 62208,
  kStrWriteAdvice = 62220,      // free space or a writable folder, then again
  kStrSlotDamaged = 62221,      // the corps file of slot %d is damaged
  kStrNameLimit = 62222,        // the names' limit, after the field's label
  kStrNameEmpty = 62223,        // an empty name is not taken
  kStrDataFileUnreadable = 62209,  // "%s": a data file that cannot be read or is damaged
  kStrCredits = 62210,  // ten lines
};

// Title menu items.
constexpr int kTitleItemNone = -1;
constexpr int kTitleItemCreate = 1;
constexpr int kTitleItemStart = 2;
constexpr int kTitleItemCancelled = 255;

struct TitleState {
  uint8_t deviceBits = 0;     // bit 0 MIDI, bit 1 always, bit 2 wave
  uint8_t optionBits = 1;     // default option bits
  uint8_t combatDisplay = 0;
  int activeSlot = 0;         // 1..4 from GameForces, 0 none
  bool slotsAvailable = false;
  bool slotRecreated = false;
  int menuItem = kTitleItemNone;
  int shownItem = kTitleItemNone;
  int mouseX = 0, mouseY = 0, mouseButtons = 0;
  CorpsSlotTable slots;
  int userDiskPage = 0;
  // The file layer the user folder is probed with; nullptr for the plain
  // one. Whoever sets it owns it; the stage's reset keeps it.
  FileSystem* files = nullptr;
  void Reset() {
    FileSystem* keep = files;
    *this = TitleState{};
    files = keep;
  }
};
TitleState& Title();

// The whole stage.
int RunStartUpAndTitle();
// Registers the stage as scene 1.
void RegisterTitleScene();

// ---- services of the stage, also used by the creation screens ----
// A 640 x 400 4-bit BMP of the data folder into the drawing page as game
// colours; 0, or -1 (page unchanged) when it cannot be read.
int LoadPagePicture(const std::string& name);
// A Shift-JIS string at pixel (x, y): 18 pixels a two-byte character, 9 a
// single one, each drawn over a shadow at (+1, +1), (+1, 0), (0, +1).
void DrawSjisText(int x, int y, const char* text, int colour, int shadow);
void SetTitlePalette();
void SetOpeningPalette();
void SetDefaultPalette16();
void SetBlackPalette();
// 0 on a left click or Return, -1 on a right click or F10.
int WaitClickOrCancel();

// The title menu: loops until the start item was chosen (0), or -1 when
// the player quits from a disk prompt.
int RunTitleMenu();
// The user disk and one corps slot; 0 made (or ended), -1 stopped.
int CreateUserDisk();
// One attempt: 0 made, -1 try again, -2 cancelled at the slot choice.
int CreateCorpsSlotFile(int page);
// Makes the working file a copy of the chosen slot when the live header
// has no user (the lowest used slot) or the active slot was made again.
void PrepareWorkingCorpsFile();
// The host's one-line text entry on a Shift-JIS text of at most maxBytes.
bool EnterTitleTextLine(std::string& sjis, int maxBytes, const std::string& promptUtf8 = std::string());

}  // namespace dz
