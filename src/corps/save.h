// Writers of saved games (slots 40 to 49) and of the quick save.
//
// The image is built in memory, its exact length checked against the free
// space of the folder, and the old file is replaced only once the new one
// is completely written and synced (GameFileSystem::ReplaceFile): a failed
// save keeps the old file and is reported as failed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corps/gamefile_io.h"
#include "corps/gamefile_tables.h"

namespace dz {

enum SaveStrings : int {
  kStrSaveFailed = 2571,        // "セーブに失敗しました" (the old save is kept)
  kStrSaveMagic = 2581,         // "RQa-GAME"
  kStrSaveNoSpace = 2582,       // "ディスクの容量が、たりません"
  kStrQuickSaveMagic = 2609,    // "RQq-GAME"
  kStrQuickSaveNoSpace = 2611,  // "ディスクの容量が、たりません"
  kStrSaveFolderMissing = 2612,  // the folder to save into does not exist
};

// Date, link mode and the local player's settings into the live header.
void StampSaveHeader(GameFileContext& ctx);

// Builds the save image from the live tables (and, in a network game, the
// link's tail tables) into out; the live header receives the magic, the
// player armies and the section lengths. Returns the length that the file
// will have.
size_t BuildGameSaveImage(GameFileContext& ctx, std::vector<uint8_t>& out);

// 0 written; -1 after the free-space message, or the missing-folder message
// when dir is no folder (nothing touched); -2 when the file cannot be
// created or written (the old file is kept).
int WriteGameSaveFile(GameFileContext& ctx, const std::string& dir, const std::string& name,
                      GameFileSystem& fs = DefaultGameFileSystem());
// Slot number 40..49 as file name.
int WriteGameSaveSlot(GameFileContext& ctx, const std::string& dir, int number,
                      GameFileSystem& fs = DefaultGameFileSystem());

// 1 a saved game ("RQ" and "GAM" at 4..6), 0 another file of the game
// ("RQ"), -1 missing or foreign.
int ProbeSlotFile(const std::string& dir, int number, GameFileSystem& fs = DefaultGameFileSystem());

// Builds the 40272-byte quick save image (stamps the live header first).
void BuildQuickSaveImage(GameFileContext& ctx, std::vector<uint8_t>& out);
// 0, or -1 (after the free-space message, or when the file cannot be
// written; the old quick save is kept).
int WriteQuickSaveFile(GameFileContext& ctx, const std::string& dir, const std::string& name,
                       GameFileSystem& fs = DefaultGameFileSystem());
int QuickSaveGame(GameFileContext& ctx, const std::string& dir, GameFileSystem& fs = DefaultGameFileSystem());

}  // namespace dz
