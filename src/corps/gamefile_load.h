// Readers of map files, saved games and the quick save, and the list of
// maps and saved games.
//
// Every reader reads the whole file, decodes it into staging copies of the
// tables, checks every record, and only then copies the result into the
// live tables: a failed read leaves the live tables as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "corps/gamefile.h"
#include "corps/gamefile_io.h"
#include "corps/gamefile_tables.h"

namespace dz {

// Message string ids of the readers.
enum GameFileStrings : int {
  kStrCorpsDataDiffers = 11110,  // "部隊データが違います"
  kStrNonstandardData = 11113,   // "規格外データです"
  kStrNoQuickSave = 11114,       // "クイック セーブ ファイルは、ありません"
  kStrUserDataDiffers = 11115,   // "ユーザーデータが違います。"
  kStrStartDateDiffers = 11116,  // "ゲーム開始日が違います。"
  kStrMapPlayersAtMost = 61210,  // "Sorry, this map is only for %d (or less) players"
  kStrPeerDiffers = 61211,       // "対戦相手が違います。"
  kStrMapPlayersExactly = 61212, // "Sorry, this map is only for %d players"
};

// "%sMAP%d%d.RQA": directory, tens digit, units digit (7 gives "MAP07.RQA").
std::string FormatMapFileName(const std::string& dir, int number);

// Why a saved game cannot be loaded now (the list shows it greyed).
enum class SavedGameRefusal : uint8_t {
  kNone,            // it loads
  kOtherMode,       // a network save in a standalone game, or the other way
  kOtherCorps,      // the local corps is not its player (or not record 1 of a network save)
  kOtherPeer,       // the partner's corps is not the save's other player
  kSortieOver,      // the corps is no longer on a sortie
  kSortieElsewhere, // the corps is on a sortie in another game
};
SavedGameRefusal CheckSavedGame(const GameFileContext& ctx, const GameFileHeader& h);
// The header of dir's file of that number, when it reads.
bool ReadGameFileHeader(const std::string& dir, int number, GameFileHeader& h,
                        GameFileSystem& fs = DefaultGameFileSystem());

// Rebuilds the list in rows (50 entries); returns the number of rows made.
// kindFilter -1 maps and games, 0 maps only, 1 games only; games only when
// includeGames is not 0. At most 50 rows with includeGames, else 32.
int ScanMapFiles(const GameFileContext& ctx, const std::string& dir, int includeGames, int kindFilter,
                 MapDirectoryEntry rows[kMapDirectoryRows], GameFileSystem& fs = DefaultGameFileSystem());

// Reads a map or saved game held in data[0..size) into the live tables.
// 0 on success, -1 on failure (after its message, if any).
int ReadMapOrGameFile(GameFileContext& ctx, const uint8_t* data, size_t size);
// Opens dir's file of that number and reads it; -1 also when it does not open.
int LoadMapOrGameFile(GameFileContext& ctx, const std::string& dir, int number,
                      GameFileSystem& fs = DefaultGameFileSystem());

// The quick save dir + name; 0 or -1.
int ReadQuickSaveFile(GameFileContext& ctx, const std::string& dir, const std::string& name,
                      GameFileSystem& fs = DefaultGameFileSystem());
// Parses quick-save bytes (data of a file already read).
int ReadQuickSaveBytes(GameFileContext& ctx, const uint8_t* data, size_t size);
int QuickLoad(GameFileContext& ctx, const std::string& dir, GameFileSystem& fs = DefaultGameFileSystem());

// 1 when the loaded data counts as a game, 0 for a map.
int LoadedDataIsGame(const GameFileContext& ctx);

}  // namespace dz
