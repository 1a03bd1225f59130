/*
 * Checks the platform layer: clocks, random numbers, file access and the lock that detects a
 * second running copy. The clock and the game's random source are reached through process-wide
 * pointers, so a test that installs a local object puts the default back before that object dies.
 * The file tests each work in a temporary folder, and those for failed or interrupted writes
 * override single steps of FileSystem to stop a replacement at a chosen point.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include <filesystem>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/random.h"
#include "support/temp_dir.h"

namespace dz {
namespace {

TEST(Clock, VirtualTickWrapsAndSleepAdvances) {
  VirtualClock c;
  // The base lies 16 below the 32-bit wrap, so 20 ms later the tick reads 4. The performance
  // counter leaves the base out and counts microseconds: 20 ms give 20000.
  c.tickBase = 0xFFFFFFF0u;
  EXPECT_EQ(c.TickCount(), 0xFFFFFFF0u);
  c.SleepMs(20);
  EXPECT_EQ(c.TickCount(), 4u);  // wrapped
  EXPECT_EQ(c.PerfCounter(), 20000);
  SetCurrentClock(&c);
  EXPECT_EQ(&CurrentClock(), &c);
  // Null selects the default clock again; without this the pointer would outlive the local clock.
  SetCurrentClock(nullptr);
  EXPECT_NE(&CurrentClock(), &c);
}

TEST(Clock, RealClockMovesForward) {
  RealClock c;
  int64_t a = c.PerfCounter();
  c.SleepMs(2);
  // The frequency is in counts per second, so this is the number of counts in 2 ms.
  EXPECT_GE(c.PerfCounter() - a, 2 * c.PerfFrequency() / 1000);
}

TEST(Clock, RealTickCountsMilliseconds) {
  // Over a short sleep the tick moves as far as the performance counter in
  // milliseconds (loosely: a busy machine may stretch the sleep, not the
  // ratio). A tick in other units would be off by a factor of 1000.
  RealClock c;
  const uint32_t t0 = c.TickCount();
  const int64_t p0 = c.PerfCounter();
  c.SleepMs(30);
  const uint32_t t1 = c.TickCount();
  const int64_t p1 = c.PerfCounter();
  // The unsigned 32-bit difference stays right even if the tick wraps during the sleep.
  const int64_t tickMs = static_cast<uint32_t>(t1 - t0);
  const int64_t perfMs = PerfToMs(p1 - p0, c.PerfFrequency());
  ASSERT_GE(perfMs, 30);
  // For 30 ms on the counter, the accepted tick range is 20 to 39 ms.
  EXPECT_GE(tickMs, perfMs * 3 / 4 - 2);
  EXPECT_LE(tickMs, perfMs * 5 / 4 + 2);
}

TEST(GameRandom, SeededSequenceIsTheRunTimeLibraryOne) {
  SeededRandom r;
  // The well-known first values of the classic generator with seed 1.
  EXPECT_EQ(r.Next(), 16838);
  EXPECT_EQ(r.Next(), 5758);
  EXPECT_EQ(r.Next(), 10113);
  // Seeding with 1 restarts the sequence, which shows that a fresh generator starts from the same
  // seed.
  r.Seed(1);
  EXPECT_EQ(r.Next(), 16838);
  for (int i = 0; i < 10000; ++i) {
    int v = r.Next();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, kGameRandMax);
  }
}

TEST(GameRandom, ScriptedRollsAndRandomBelow) {
  ScriptedRandom s;
  // A roll is reduced by remainder: 7 below 5 gives 2. The second roll, 32772, is brought into
  // range first and gives 4.
  s.Push(7);
  s.Push(32767 + 5);  // reduced to 0..32767
  s.Push(100);
  SetGameRng(&s);
  EXPECT_EQ(RandomBelow(5), 2);
  EXPECT_EQ(GameRand(), 4);
  // With a bound of zero or less the result is 0 and the script stays where it is, so the 100 is
  // still there for the call with 1000.
  EXPECT_EQ(RandomBelow(0), 0);   // no roll drawn
  EXPECT_EQ(RandomBelow(-5), 0);
  EXPECT_EQ(RandomBelow(1000), 100);
  EXPECT_EQ(s.drawn, 3);
  SetGameRng(nullptr);
}

TEST(RandomIdentity, FillsFromTheSystem) {
  uint8_t a[16] = {}, b[16] = {};
  ASSERT_TRUE(RandomIdentity(a, sizeof a));
  ASSERT_TRUE(RandomIdentity(b, sizeof b));
  // Two equal draws of 16 random bytes are too unlikely to matter, so equality would mean that the
  // buffers were not filled.
  EXPECT_NE(std::string(a, a + 16), std::string(b, b + 16));
}

TEST(Files, CaseInsensitiveLookup) {
  test::TempDir d;
  ASSERT_TRUE(d.Write("RQGAME.DSK", "x"));
  EXPECT_EQ(FindFileNoCase(d.File("rqgame.dsk")), d.File("RQGAME.DSK"));
  EXPECT_EQ(FindFileNoCase(d.File("RQGAME.DSK")), d.File("RQGAME.DSK"));
  // With no match the path comes back as it was given, unlike the two-argument form, which returns
  // an empty string.
  EXPECT_EQ(FindFileNoCase(d.File("none.dsk")), d.File("none.dsk"));
  std::string s;
  EXPECT_TRUE(ReadWholeFile(d.File("Rqgame.Dsk"), s));
  EXPECT_EQ(s, "x");
}

TEST(Files, AtomicReplacementKeepsNoTemporaryAndReplacesOtherCase) {
  test::TempDir d;
  ASSERT_TRUE(d.Write("SAVE.RQA", "old"));
  // The name differs from the existing file only in case. The old spelling must survive and hold
  // the new content, with no second file beside it.
  ASSERT_TRUE(WriteFileAtomically(d.File("save.rqa"), "new!", 4));
  EXPECT_EQ(d.Read("SAVE.RQA"), "new!");
  EXPECT_FALSE(d.Exists("save.rqa"));
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(d.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// A file layer that fails one chosen step of a replacement.
class FailingStep : public FileSystem {
 public:
  // The steps stand in the order in which a replacement goes through them; the chosen one reports
  // failure.
  enum Step { kCreate, kWrite, kSync, kClose, kRename } step;
  explicit FailingStep(Step s) : step(s) {}
  int CreateUniqueFile(const std::string& pattern, std::string& path) override {
    return step == kCreate ? -1 : FileSystem::CreateUniqueFile(pattern, path);
  }
  bool WriteAll(int fd, const uint8_t* data, size_t size) override {
    if (step != kWrite) return FileSystem::WriteAll(fd, data, size);
    FileSystem::WriteAll(fd, data, size / 2);  // a disk that fills up half-way
    return false;
  }
  bool SyncFile(int fd) override { return step != kSync && FileSystem::SyncFile(fd); }
  bool CloseFile(int fd) override {
    // The descriptor is really closed even when failure is to be reported, so the test itself
    // leaks none.
    const bool closed = FileSystem::CloseFile(fd);
    return step != kClose && closed;
  }
  bool RenameFile(const std::string& a, const std::string& b) override {
    return step != kRename && FileSystem::RenameFile(a, b);
  }
};

TEST(Files, FailedReplacementLeavesTheOldFile) {
  for (auto step : {FailingStep::kCreate, FailingStep::kWrite, FailingStep::kSync, FailingStep::kClose,
                    FailingStep::kRename}) {
    // A new folder for each step keeps one step's leftovers out of the next count.
    test::TempDir d;
    ASSERT_TRUE(d.Write("A.BIN", "keep"));
    FailingStep fs(step);
    EXPECT_FALSE(WriteFileAtomically(d.File("a.bin"), "lost", 4, fs)) << step;
    EXPECT_EQ(d.Read("A.BIN"), "keep") << step;
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(d.path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file stays, step " << step;
  }
}

// Sets a file's modification time an hour back.
void MakeOld(const std::string& path) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  // The flag dates a symbolic link itself instead of the file it points to.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A process killed inside a replacement leaves its temporary file; the
// clean-up removes that and only files of the same pattern, directly in the
// folder, old enough not to be another copy's write in progress.
TEST(Files, StaleTemporaryFilesOfKilledWritesAreRemovedAndNothingElse) {
  test::TempDir d;
  ASSERT_TRUE(d.Write("SAVE.RQA", "old"));
  // The sync comes after the data is written and before the rename, so dying here leaves a
  // complete temporary file and the old target. SIGKILL cannot be caught, so no clean-up code
  // runs.
  class KilledAfterWrite : public FileSystem {
    bool SyncFile(int) override {
      ::raise(SIGKILL);
      return false;
    }
  };
  // The write runs in a child process because the signal ends the whole process; the parent then
  // inspects the folder.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    KilledAfterWrite fs;
    WriteFileAtomically(d.File("SAVE.RQA"), "new data", 8, fs);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::string left;
  for (auto& e : std::filesystem::directory_iterator(d.path())) {
    if (e.path().filename() != "SAVE.RQA") left = e.path().filename();
  }
  ASSERT_EQ(left.rfind(".dztmp-", 0), 0u) << left;
  EXPECT_EQ(d.Read(left), "new data");

  // The pattern is the prefix and six letters or digits. These names have five, seven, something
  // before the prefix, or a dot among the six.
  const char* kept[] = {".dztmp-12345", ".dztmp-1234567", "x.dztmp-abcdef", ".dztmp-ab.def"};
  for (const char* k : kept) ASSERT_TRUE(d.Write(k, "k"));
  ASSERT_EQ(::mkdir(d.File(".dztmp-folder").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(d.File("sub").c_str(), 0700), 0);
  ASSERT_TRUE(d.Write("sub/.dztmp-AbC123", "k"));
  // The link's name fits and it is made old below, so only its being a link can keep it.
  ASSERT_EQ(::symlink("SAVE.RQA", d.File(".dztmp-linked").c_str()), 0);
  ASSERT_TRUE(d.Write(".dztmp-Fresh1", "k"));  // another copy's write in progress
  for (const char* k : kept) MakeOld(d.File(k));
  MakeOld(d.File("SAVE.RQA"));
  MakeOld(d.File(left));
  MakeOld(d.File("sub/.dztmp-AbC123"));
  MakeOld(d.File(".dztmp-linked"));

  // Only the killed child's file fits in name, kind, place and age.
  EXPECT_EQ(RemoveStaleTempFiles(d.path()), 1);
  EXPECT_FALSE(d.Exists(left));
  for (const char* k : kept) EXPECT_TRUE(d.Exists(k)) << k;
  EXPECT_TRUE(d.Exists(".dztmp-Fresh1"));
  EXPECT_TRUE(d.Exists("sub/.dztmp-AbC123"));
  EXPECT_TRUE(std::filesystem::is_directory(d.File(".dztmp-folder")));
  EXPECT_TRUE(std::filesystem::is_symlink(d.File(".dztmp-linked")));
  EXPECT_EQ(d.Read("SAVE.RQA"), "old");
}

TEST(Files, ReplacementKeepsTheOldModeAndNewFilesFollowTheUmask) {
  test::TempDir d;
  ASSERT_TRUE(d.Write("OLD.BIN", "x"));
  // A mode set by hand shows that the replacement copies it from the old file rather than keeping
  // that of the temporary one.
  ASSERT_EQ(::chmod(d.File("OLD.BIN").c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomically(d.File("OLD.BIN"), "yy", 2));
  struct stat st {};
  ASSERT_EQ(::stat(d.File("OLD.BIN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The umask belongs to the whole process, so it is put back before any assertion can leave the
  // test.
  const mode_t old = ::umask(027);
  const bool ok = WriteFileAtomically(d.File("NEW.BIN"), "z", 1);
  ::umask(old);
  ASSERT_TRUE(ok);
  ASSERT_EQ(::stat(d.File("NEW.BIN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // 0666 less 027
}

TEST(Files, ReadsAreBoundedAndPrefixesShort) {
  test::TempDir d;
  ASSERT_TRUE(d.Write("F.BIN", std::string(1000, 'a')));
  std::string s;
  bool tooLarge = false;
  // The limit is inclusive: 1000 bytes fail at 999 and pass at 1000. The flag is written on
  // success too, so an earlier true does not linger.
  EXPECT_FALSE(ReadWholeFile(d.File("f.bin"), s, 999, &tooLarge));
  EXPECT_TRUE(tooLarge);
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(ReadWholeFile(d.File("f.bin"), s, 1000, &tooLarge));
  EXPECT_FALSE(tooLarge);
  EXPECT_EQ(s.size(), 1000u);
  std::vector<uint8_t> v;
  EXPECT_TRUE(ReadFilePrefix(d.File("F.BIN"), 10, v));
  EXPECT_EQ(v.size(), 10u);
  // A file shorter than the prefix asked for is no error; the vector gets what there is.
  EXPECT_TRUE(ReadFilePrefix(d.File("F.BIN"), 5000, v));
  EXPECT_EQ(v.size(), 1000u);
  EXPECT_FALSE(ReadFilePrefix(d.File("NONE.BIN"), 10, v));
  // The lookup in a folder gives the entry's path, or nothing.
  EXPECT_EQ(FindFileNoCase(d.path(), "f.BIN"), d.File("F.BIN"));
  EXPECT_EQ(FindFileNoCase(d.path(), "none.bin"), "");
}

TEST(Files, FreeBytesAndExecutableFolder) {
  test::TempDir d;
  EXPECT_GT(FreeBytes(d.path()), 0);
  // Failure is -1, which keeps it apart from a full disk with 0 bytes free.
  EXPECT_EQ(FreeBytes(d.File("no/such/folder")), -1);
  std::string exe = ExecutableDirectory();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.back(), '/');
  EXPECT_EQ(WithTrailingSlash("/a"), "/a/");
  EXPECT_EQ(WithTrailingSlash("/a/"), "/a/");
}

TEST(InstanceLock, SecondCopyIsSeenUnlessAllowed) {
  test::TempDir d;
  std::string path = d.File("lock");
  InstanceLock first(path);
  EXPECT_FALSE(first.OtherInstanceRunning(false));
  EXPECT_TRUE(first.held());
  {
    InstanceLock second(path);
    EXPECT_TRUE(second.OtherInstanceRunning(false));
    EXPECT_FALSE(second.held());
    // The same object may ask again; once a double copy is allowed, it holds the lock along with
    // the first.
    EXPECT_FALSE(second.OtherInstanceRunning(true));  // Double = 1: both run
    EXPECT_TRUE(second.held());
    InstanceLock third(path);
    EXPECT_TRUE(third.OtherInstanceRunning(false));  // a double copy counts too
  }
  // The second holder let go at the end of the block, so after this release the lock is free for a
  // new copy.
  first.Release();
  InstanceLock again(path);
  EXPECT_FALSE(again.OtherInstanceRunning(false));
}

}  // namespace
}  // namespace dz
