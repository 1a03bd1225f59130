/*
 * Runs the file access calls on real files in a temporary directory and judges them by return
 * value and by what is left on disk. The first tests work on one handle, whose position moves with
 * each read, write and seek, so an expected number depends on the calls before it. The later ones
 * cover data files and disk checks, which report trouble through numbered messages: a handler set
 * on TestUpcalls collects them, and without one they arrive at the host. Many of these calls
 * answer 0 for success and -1 for failure.
 */
#include "platform/files.h"
#include "shell/file_access.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "shell/shell_state.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

#include "support/test_upcalls.h"

namespace dz {
namespace {

// The file starts with the 5 bytes of "hello", so its length afterwards tells what the open did: 5
// is untouched, 0 is emptied or newly made. In the row {0x25, true, false, 5} the open is refused
// and the old content has to survive that.
TEST(FileAccess, OpenFlagSemantics) {
  struct Case {
    int flags;
    bool exists;
    bool opens;
    int lengthAfter;  // -1: no file
  } cases[] = {
      {0x22, true, true, 5},    {0x22, false, false, -1},  // read, open existing
      {0x30, true, true, 5},    {0x30, false, false, -1},  // read and write
      {0x29, true, true, 0},    {0x29, false, false, -1},  // write, truncate existing
      {0x2D, true, true, 0},    {0x2D, false, true, 0},    // create always
      {0x25, true, false, 5},   {0x25, false, true, 0},    // create new
      {0x0A, true, false, 5},                              // truncate needs write access
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags << (c.exists ? " exists" : " missing"));
    // Each row gets a fresh directory, or a file made by one row would still be there for a later
    // row that needs it missing.
    test::TempDir d;
    if (c.exists) {
      ASSERT_TRUE(d.Write("F.RQA", "hello"));
    }
    FileHandle h = FileOpen(d.File("F.RQA"), c.flags);
    EXPECT_EQ(h != kInvalidFileHandle, c.opens);
    FileClose(h);
    if (c.lengthAfter < 0) EXPECT_FALSE(d.Exists("F.RQA"));
    else EXPECT_EQ(static_cast<int>(d.Read("F.RQA").size()), c.lengthAfter);
  }
}

TEST(FileAccess, CountsAreCutTo16BitsAndShortReadsSucceed) {
  test::TempDir d;
  std::string data(70000, 'z');
  ASSERT_TRUE(d.Write("BIG", data));
  std::vector<char> buf(70010, 'q');
  FileHandle h = FileOpen(d.File("big"), 0x22);  // case-blind
  ASSERT_NE(h, kInvalidFileHandle);
  EXPECT_EQ(ReadFileBlock(h, buf.data(), 0x10000), 0);  // reads nothing
  EXPECT_EQ(buf[0], 'q');
  EXPECT_EQ(FileSeek(h, 0, 1), 0u);
  EXPECT_EQ(FileRead(h, buf.data(), 0x10005), 0);  // 5 bytes
  EXPECT_EQ(FileSeek(h, 0, 1), 5u);
  EXPECT_EQ(FileSeek(h, -10, 2), 69990u);
  EXPECT_EQ(ReadFileBlock(h, buf.data(), 100), 0);  // short read: still 0
  EXPECT_EQ(IsFileAtEnd(h), 1);
  EXPECT_EQ(FileSeek(h, 100, 0), 100u);
  // From 100 exactly 70000 - 100 = 69900 bytes are left. ReadFileExact takes its count in full:
  // cut to 16 bits, the 69901 below would become 4365 and succeed.
  EXPECT_EQ(ReadFileExact(h, buf.data(), 69900), 0);
  EXPECT_EQ(FileSeek(h, 100, 0), 100u);
  EXPECT_EQ(ReadFileExact(h, buf.data(), 69901), -1);  // one byte short
  EXPECT_EQ(FileSize(h), 70000u);
  EXPECT_EQ(WriteFileBlock(h, "x", 1), -1);  // opened for reading
  FileClose(h);
  EXPECT_EQ(ReadFileBlock(kInvalidFileHandle, buf.data(), 1), -1);
}

TEST(FileAccess, WriteSeekAndTruncate) {
  test::TempDir d;
  FileHandle h = FileOpen(d.File("W"), 0x2D);
  ASSERT_NE(h, kInvalidFileHandle);
  EXPECT_EQ(WriteFileBlock(h, "abcdefgh", 8), 0);
  EXPECT_EQ(FileWrite(h, "ij", 0x10002), 0);  // cut to 2 bytes
  EXPECT_EQ(FileSize(h), 10u);
  EXPECT_EQ(FileSeek(h, -4, 1), 6u);
  EXPECT_EQ(IsFileAtEnd(h), 0);
  // The position is 6 here, so the cut to 3 bytes leaves no data ahead of it and the file counts
  // as at its end.
  EXPECT_EQ(TruncateFileAt(h, 3), 0);
  EXPECT_EQ(IsFileAtEnd(h), 1);
  FileClose(h);
  EXPECT_EQ(d.Read("W"), "abc");
}

// Each failed attempt shows one message, so seven messages stand for seven attempts.
TEST(FileAccess, OpenDataFileTriesSevenTimesWithItsMessage) {
  test::TempDir d;
  struct Case {
    int mode;
    int message;
  } cases[] = {{0, 10009}, {1, 10010}, {2, 10010}};
  for (const Case& c : cases) {
    std::vector<std::pair<int, bool>> shown;
    test::TestUpcalls upcalls;
    upcalls.showFileMessage = [&](int id, bool map) { return shown.emplace_back(id, map), true; };
    EXPECT_EQ(OpenDataFile(d.path(), "NONE.RQA", c.mode), -1);
    ASSERT_EQ(shown.size(), 7u) << c.mode;
    for (auto& s : shown) {
      EXPECT_EQ(s.first, c.message);
      EXPECT_TRUE(s.second);
    }
  }
  // The file appears after the third message: the fourth attempt succeeds.
  int messages = 0;
  test::TestUpcalls upcalls;
  upcalls.showFileMessage = [&](int, bool) {
    if (++messages == 3) d.Write("LATE.RQA", "1");
    return true;
  };
  FileHandle h = OpenDataFile(d.path(), "late.rqa", 0);
  EXPECT_NE(h, kInvalidFileHandle);
  EXPECT_EQ(messages, 3);
  FileClose(h);
  // The file exists by now, so this -1 comes from the mode and not from a missing file.
  EXPECT_EQ(OpenDataFile(d.path(), "LATE.RQA", 4), -1);  // no such mode
}

TEST(FileAccess, OpenDataFileWithoutHandlerUsesTheHostBox) {
  test::ScriptedHost host;
  test::TempDir d;
  EXPECT_EQ(OpenDataFile(d.path(), "X", 0), -1);
  ASSERT_EQ(host.messageBoxes.size(), 7u);
  EXPECT_EQ(host.messageBoxes[0].text, "ファイルがアクセスできません。");
}

TEST(FileAccess, DataFileExistsAndDataDirectory) {
  test::TempDir d;
  ASSERT_TRUE(d.Write("MAP01.RQA", "m"));
  EXPECT_EQ(DataFileExists(d.path(), "MAP01.RQA"), 0);
  EXPECT_EQ(DataFileExists(d.path(), "map01.rqa"), 0);
  EXPECT_EQ(DataFileExists(d.path(), "MAP02.RQA"), -1);
  Shell().dataDirectory = d.path();
  std::string out;
  EXPECT_EQ(GetDataDirectory(0, out), 1);
  EXPECT_EQ(out, d.path());
  // Cleared, or the path left by the first call would let the second check pass.
  out.clear();
  EXPECT_EQ(GetDataDirectoryAlt(5, out), 1);
  EXPECT_EQ(out, d.path());
}

TEST(FileAccess, DiskChecks) {
  test::TempDir d;
  EXPECT_GT(DiskFreeBytes(d.path()), 0);
  // The result must fit a signed 32-bit number, however much more the disk has free.
  EXPECT_LE(DiskFreeBytes(d.path()), 2147483647);
  EXPECT_GT(DiskFreeBytes(d.File("NOT_YET.RQA")), 0);  // the folder's file system
  EXPECT_EQ(TestDirectoryWritable(d.path()), 0);
  EXPECT_TRUE(d.Read("").empty());
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(d.path())) (void)e, ++entries;
  EXPECT_EQ(entries, 0);  // the probe file is gone
  EXPECT_EQ(TestDirectoryWritable(d.File("nowhere")), 1);

  std::vector<int> shown;
  test::TestUpcalls upcalls;
  upcalls.showFileMessage = [&](int id, bool) { return shown.push_back(id), true; };
  EXPECT_EQ(CheckDiskReady(d.path(), 1), 0);
  EXPECT_EQ(CheckDiskReady(d.File("nowhere"), 0), -1);
  EXPECT_EQ(shown, std::vector<int>{11031});
  // A write-protected folder: no file can be created in it.
  struct WriteProtected : FileSystem {
    // Only creating the probe file fails. The folder itself is still found, which is why the
    // answer below is 2 and not the 1 of a missing folder.
    int CreateUniqueFile(const std::string&, std::string&) override { return -1; }
  } locked;
  EXPECT_EQ(TestDirectoryWritable(d.path(), locked), 2);
  EXPECT_EQ(CheckDiskReady(d.path(), 0, locked), 0);  // no write check
  EXPECT_EQ(CheckDiskReady(d.path(), 1, locked), -1);
  EXPECT_EQ(shown.back(), 11032);
}

}  // namespace
}  // namespace dz
