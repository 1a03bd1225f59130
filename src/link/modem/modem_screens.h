// The modem settings screen, the modem registration list, the modem
// editor with its checks and the register/modify/delete chooser, the phone
// book screen, the phone book names and the in-place line editor. All are
// drawn with the game's menu boxes and list windows (general copy) and
// driven by keys and clicks; the files behind them are in modem_files.h.
#pragma once

#include <string>
#include <vector>

#include "link/modem/modem_files.h"

namespace dz::link {

enum ModemScreenStrings : int {
  kStrModemNow = 11134,
  kStrModemNew = 11136,
  kStrModemNoName = 11137,
  kStrModemNoInit = 11138,
  kStrModemNoMnpOn = 11139,
  kStrModemNoMnpOff = 11140,
  kStrModemNoSpeed = 11141,
  kStrModemRegistered = 11142,
  kStrModemRegisterCancelled = 11143,
  kStrEditorLabelFirst = 11144,  // to 11149
  kStrPhoneLabelFirst = 11154,   // to 11158
  kStrPhoneMnpOn = 11159,
  kStrPhoneMnpOff = 11160,
  kStrPhoneNamesHead = 11161,
  kStrSpeedLabelFirst = 11181,   // to 11185
  kStrSettingsLabelFirst = 11193,  // to 11195
  kStrSettingsMnpOff = 11196,
  kStrSettingsMnpOn = 11197,
  kStrDialTypeFirst = 11198,     // to 11200
  kStrNotSet = 11201,
  kStrSet = 11202,
  kStrSpeedUsed = 11203,
  kStrPhoneNumberFirst = 11205,  // "1" to "8", to 11212
  kStrArrowUp = 11213,
  kStrArrowUpOff = 11214,
  kStrArrowDown = 11215,
  kStrArrowDownOff = 11216,
  kStrChooseRegister = 11221,
  kStrChooseModify = 11222,
  kStrChooseDelete = 11223,
};

// The settings screen (speed, dial type, MNP and the way to the modem
// list); writes the line settings when it closes.
void RunModemSettings(ModemState& s);
// The list of registered modems: choose the selected one, open one in the
// editor, register a new one.
void RunModemRegistrationList(ModemState& s);

// The outcomes of the editor.
constexpr int kEditRegistered = 0;
constexpr int kEditDeleted = -1;
constexpr int kEditCancelled = 1;
// Edits entry k (counted from 1) of the modem list, or a new modem for 0;
// the outcome above.
int EditModemEntry(ModemState& s, int k);
void EditModemSpeeds(ModemEntry& e);
void EditModemInitCommands(ModemEntry& e);

// The problems of an entry, as message ids in the order they are shown;
// blocking is set when one of them (no name, no speed) stops registering.
std::vector<int> ModemEntryProblems(const ModemEntry& e, bool& blocking);

// The chooser's outcomes.
enum class EditChoice { kRegister, kModify, kDelete, kCancel };
EditChoice ChooseRegisterModifyDelete(bool blocking, bool existing);

// The phone book editor: eight entries, one shown at a time.
void PhoneBookScreen(const std::string& userDirectory);

// Edits an ASCII line in place: a field of maximum + 1 columns at (column,
// row). The new length after Return or a click (text replaced, at most
// maximum characters); -1 after Esc or a right click, or for a text longer
// than 59 characters (text unchanged).
int EditCommTextField(int column, int row, std::string& text, int maximum);

}  // namespace dz::link
