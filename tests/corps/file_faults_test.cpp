// The file layer failing under the two writers that replace a player's
// files: a saved game in a save slot and a corps slot file. Whatever step
// fails, the old file stays as it was and the writer reports the failure;
// a process killed between the write and the rename leaves only a
// temporary file, which no reader takes for the slot's file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "corps/corps_fixture.h"
#include "corps/corps_slots.h"
#include "corps/save.h"
#include "support/faulty_files.h"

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

}  // namespace
}  // namespace dz
