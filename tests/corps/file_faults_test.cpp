// The file layer failing under the two writers that replace a player's
// files: a saved game in a save slot and a corps slot file. Whatever step
// fails, the old file stays as it was and the writer reports the failure;
// a process killed between the write and the rename leaves only a
// temporary file, which no reader takes for the slot's file. Then the two
// writes of a sortie (its end, from the corps menu or a map chosen while
// the corps is sortied elsewhere, and its start with the country): a
// failure says what failed, why and what the player can do.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "corps/corps_fixture.h"
#include "corps/corps_slots.h"
#include "corps/gamefile_load.h"
#include "corps/save.h"
#include "platform/files.h"
#include "screen/message_box.h"
#include "screen/raster.h"
#include "screens/screens_parts.h"
#include "screens/setup_steps.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "support/faulty_files.h"
#include "support/multi_line_box.h"
#include "support/game_window.h"
#include "support/page_png.h"
#include "support/scripted_host.h"
#include "support/setup_fixture.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "support/test_corps.h"

namespace dz {
namespace {

using testing::CorpsWorld;
using testing::TempDir;

enum class Fault {
  kShortWrite,     // the write stops part way with an error
  kDiskFull,       // the disk fills: no free space, the write and the sync fail
  kReadOnlyFolder, // no file can be made in the folder
  kKilledBeforeRename,
};

// The process dies: nothing after the throw runs.
struct Killed {};

// The shared faulty layer; the full disk also shows no free space and fails
// the sync, and the process may die before the rename.
class FaultyFiles : public test::FaultyFiles {
 public:
  explicit FaultyFiles(Fault f) : test::FaultyFiles(Shared(f)), kind(f) {}
  Fault kind;

  int64_t FreeBytes(const std::string& dir) override {
    return kind == Fault::kDiskFull ? 0 : GameFileSystem::FreeBytes(dir);
  }

 protected:
  bool SyncFile(int fd) override { return kind != Fault::kDiskFull && GameFileSystem::SyncFile(fd); }
  bool RenameFile(const std::string& from, const std::string& to) override {
    if (kind == Fault::kKilledBeforeRename) throw Killed{};
    return GameFileSystem::RenameFile(from, to);
  }

 private:
  static test::FileFault Shared(Fault f) {
    switch (f) {
      case Fault::kShortWrite: return test::FileFault::kIoError;
      case Fault::kDiskFull: return test::FileFault::kDiskFull;
      case Fault::kReadOnlyFolder: return test::FileFault::kReadOnly;
      default: return test::FileFault::kNone;
    }
  }
};

// One of the two writers with its old file in place.
struct Writer {
  const char* name;
  std::string file;
  // Writes a new version through fs; true when the writer reported success.
  bool (*write)(const TempDir& dir, CorpsWorld& w, GameFileSystem& fs);
  // Whether a reader of the slot still finds the old version.
  bool (*readsOld)(const TempDir& dir, const std::vector<uint8_t>& old);
};

UserCorpsFile CorpsFileWithFunds(int32_t funds) {
  UserCorpsFile f{};
  std::memcpy(f.header.userName, "USER", 4);
  std::memcpy(f.header.corpsName, "CORPS", 5);
  f.header.funds = funds;
  return f;
}

const Writer kWriters[] = {
    {"save slot", "MAP44.RQA",
     [](const TempDir& dir, CorpsWorld& w, GameFileSystem& fs) {
       w.live->header.clock.elapsedHours = 999;
       std::memset(w.live->map.terrain, 1, 4096);
       return testing::StampAndSave(w.ctx, dir.path, 44, fs) == 0;
     },
     [](const TempDir& dir, const std::vector<uint8_t>& old) {
       return ProbeSlotFile(dir.path, 44) == 1 && dir.Read("MAP44.RQA") == old;
     }},
    {"corps slot", "USR_UNT2.RQA",
     [](const TempDir& dir, CorpsWorld&, GameFileSystem& fs) {
       return WriteCorpsFile(dir.path, CorpsSlotFileName(2), CorpsFileWithFunds(777), fs);
     },
     [](const TempDir& dir, const std::vector<uint8_t>& old) {
       UserCorpsFile f{};
       return ReadCorpsFile(dir.path, CorpsSlotFileName(2), f, 0) == CorpsFileStatus::kOk &&
              f.header.funds == 100 && dir.Read("USR_UNT2.RQA") == old;
     }},
};

TEST(FileFaults, OldFileStaysAndTheFailureIsReported) {
  const struct {
    const char* what;
    Fault fault;
  } faults[] = {
      {"short write", Fault::kShortWrite},
      {"full disk", Fault::kDiskFull},
      {"read-only folder", Fault::kReadOnlyFolder},
      {"killed between write and rename", Fault::kKilledBeforeRename},
  };
  for (const Writer& writer : kWriters) {
    for (const auto& c : faults) {
      SCOPED_TRACE(std::string(writer.name) + ": " + c.what);
      TempDir dir;
      CorpsWorld w;
      w.FillGame();
      GameFileSystem plain;
      if (writer.file == "MAP44.RQA") {
        ASSERT_EQ(testing::StampAndSave(w.ctx, dir.path, 44), 0);
      } else {
        ASSERT_TRUE(WriteCorpsFile(dir.path, CorpsSlotFileName(2), CorpsFileWithFunds(100)));
      }
      const std::vector<uint8_t> old = dir.Read(writer.file);

      FaultyFiles fs(c.fault);
      bool reported = false;
      bool killed = false;
      try {
        reported = writer.write(dir, w, fs);
      } catch (const Killed&) {
        killed = true;
      }
      EXPECT_EQ(killed, c.fault == Fault::kKilledBeforeRename);
      if (!killed) {
        EXPECT_FALSE(reported) << "a failed write was reported as done";
      }
      EXPECT_TRUE(writer.readsOld(dir, old));

      // Only a killed process leaves its temporary file; the slot's file
      // is still the old one beside it, and the next write replaces it.
      const std::vector<std::string> files = dir.List();
      EXPECT_EQ(files.size(), killed ? 2u : 1u);
      if (killed) {
        EXPECT_TRUE(writer.write(dir, w, plain));
        EXPECT_NE(dir.Read(writer.file), old);
      }
    }
  }
}

// ---- the sortie's writes ----

constexpr int kStrWhatReturn = 11348, kStrAdviceReturn = 11349;
constexpr int kStrWhatSortie = 11350, kStrAdviceSortie = 11351, kStrWriteError = 11352;

class SortieWriteFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game = dz::test::ShippedGameDir();
    if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder in " << game;
    dz::test::OpenGameWindow(host);
    LoadGamePalette();
    host.quitAfterPolls = 400000;
    ASSERT_TRUE(dz::test::BindSetupContext(c, game, dir.path()));
    ASSERT_EQ(LoadMapOrGameFile(*c.files, game, 1), 0);
    ScreensPart().buyBeforeCountryTold = true;  // no first-game hint before the country
  }
  // The working file of a corps with its headquarters, on a sortie of
  // army 2 or waiting.
  void MakeCorps(bool sortied) {
    UserCorpsFile f;
    ASSERT_TRUE(dz::test::WriteTestCorps(game, dir.path(), GameWorld().unitTypes, sortied, f));
    c.Corps() = f.header;
    c.Flags() = sortied ? 0x0F : (kSetupCorps | kSetupMode | kSetupMap);
  }

  std::string game;
  dz::test::TempDir dir;
  dz::test::ScriptedHost host;
  SetupContext c;
};

// Each fault of the folder against both writes: the box names what failed,
// the cause the other writers name (an error while writing when it is none
// of the three) and what to do; the working file, the live header and the
// set-up steps stay as they were, and the country can be chosen again.
TEST_F(SortieWriteFaultTest, AFailedWriteSaysWhatFailedWhyAndWhatToDo) {
  struct Writer {
    const char* name;
    bool sortied;
    int what, advice;
    int (*run)(SetupContext& c);
  };
  const Writer writers[] = {
      {"the sortie ends", true, kStrWhatReturn, kStrAdviceReturn,
       [](SetupContext& c) { return ReturnSortiedUnits(c.userDirectory, c.Corps(), c.Flags(), 0); }},
      {"the country is chosen", false, kStrWhatSortie, kStrAdviceSortie,
       [](SetupContext& c) { return RunSetupStep(c, 2); }},
  };
  for (const Writer& writer : writers) {
    for (dz::test::FileFault fault : {dz::test::FileFault::kDiskFull, dz::test::FileFault::kReadOnly,
                                      dz::test::FileFault::kFolderGone, dz::test::FileFault::kIoError}) {
      SCOPED_TRACE(std::string(writer.name) + ", fault " + std::to_string(static_cast<int>(fault)));
      MakeCorps(writer.sortied);
      const int own = GameWorld().OwnArmy();
      const std::string before = dir.Read(kWorkingCorpsFile);
      const UserCorpsHeader live = c.Corps();
      const uint8_t flags = c.Flags();
      uint8_t commanders[kArmyCount];
      for (int a = 0; a < kArmyCount; ++a) commanders[a] = c.Armies()[a].commander;
      const dz::test::BoxOnPage box(LoadResString(writer.what) + "|" + LoadResString(dz::test::FaultText(fault, kStrWriteError)) +
                          "|" + LoadResString(writer.advice));
      bool shown = false;
      host.eachPass = [&] { shown = shown || box.ShownOn(host.LastPage()); };
      // A click on the country menu's first row (the step's menu at column
      // 60, row 202); the box goes on a click.
      if (!writer.sortied) {
        host.AtMs(host.NowMs() + 1000).MoveTo(540, 215);
        host.AtMs(host.NowMs() + 1300).Click(0, 540, 215);
      }
      host.AtMs(host.NowMs() + 4000).Click(0, 320, 200);
      host.quitAfterPolls = host.polls + 100000;
      int r = 0;
      try {
        dz::test::FaultyFiles files(fault);
        r = writer.run(c);
      } catch (const QuitException&) {
        ADD_FAILURE() << "the write never came back";
      }
      host.eachPass = nullptr;
      if (const char* png = std::getenv("DZ_WRITE_PNG"))
        dz::test::WritePagePng(host.LastPage(), host.LastColours(),
                               std::string(png) + "/sortie_write_failed.png");
      EXPECT_EQ(r, -1);
      EXPECT_TRUE(shown) << "the box with what failed, the cause and what to do";
      EXPECT_EQ(dir.Read(kWorkingCorpsFile), before);
      EXPECT_EQ(std::memcmp(&c.Corps(), &live, sizeof live), 0);
      EXPECT_EQ(c.Flags(), flags);
      for (int a = 0; a < kArmyCount; ++a) EXPECT_EQ(c.Armies()[a].commander, commanders[a]) << "claimed: " << a;
      GameWorld().OwnArmy() = static_cast<uint8_t>(own);
    }
  }
}

}  // namespace
}  // namespace dz
