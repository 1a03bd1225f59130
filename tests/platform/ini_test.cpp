/*
 * Checks the INI reader and writer through text held in memory, through real files in a temporary
 * folder, and through the one-call profile functions. Most tests parse a text, set a value and
 * compare the whole text written back, so that comments, blank lines and damaged lines must come
 * through byte for byte. The later tests cover failed saves, exact name matching, merged line runs
 * and the size limit of loading.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace dz {
namespace {

TEST(IniFile, ReadsKeysWithoutRegardToCaseAndGivesDefaults) {
  IniFile ini;
  // The second key has blanks around the equals sign and after its number; it must still be found
  // by its bare name and read as 12.
  ini.Parse("[Environ]\r\nGameSpeed=5\r\ngameenvg = 12 \r\n[WINDOWS]\r\nPlacementLeft=-30\r\n");
  EXPECT_EQ(ini.GetInt("environ", "GAMESPEED", 1), 5);
  EXPECT_EQ(ini.GetInt("Environ", "GameEnvG", 0), 12);
  EXPECT_EQ(ini.GetInt("Windows", "placementleft", 0), -30);
  EXPECT_EQ(ini.GetInt("Environ", "Missing", 77), 77);
  EXPECT_EQ(ini.GetInt("Windows", "GameSpeed", 9), 9);  // key of another section
  EXPECT_EQ(ini.GetInt("Nowhere", "GameSpeed", 3), 3);
}

TEST(IniFile, ParsesValuesLikeProfileReads) {
  // Reading stops at the first character that is no digit, so "12abc" gives 12 and "0x10" gives 0.
  // Text without a leading number gives 0, and numbers beyond the range of int stop at its ends
  // instead of wrapping.
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"42", 42},    {"  7", 7},   {"-3", -3},     {"+8", 8},          {"12abc", 12},
      {"abc", 0},    {"", 0},      {"0x10", 0},    {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseProfileInt(c.text), c.value) << c.text;
}

TEST(IniFile, WritesInPlaceAppendsToSectionsAndKeepsOtherLines) {
  IniFile ini;
  ini.Parse("; my settings\n[Environ]\nGameSpeed=3\n\ngarbage line without equals\n[Other]\nx=1\n");
  ini.SetInt("ENVIRON", "gamespeed", 7);     // existing: spelling kept
  // The new key follows the last key line of its section, not the section's end, so it lands
  // before the blank line and the garbage line.
  ini.SetInt("Environ", "GameEnvG", 65535);  // new key: after the last key
  // No [Windows] section exists yet, so its header and the key are added at the end of the text.
  ini.SetInt("Windows", "PlacementTop", -12);
  EXPECT_EQ(ini.Text(),
            "; my settings\n[Environ]\nGameSpeed=7\nGameEnvG=65535\n\ngarbage line without equals\n"
            "[Other]\nx=1\n[Windows]\nPlacementTop=-12\n");
}

TEST(IniFile, KeepsCrlfLineEnds) {
  IniFile ini;
  ini.Parse("[A]\r\nk=1\r\n");
  // The added line must take its line end from the file, or the result would mix both kinds.
  ini.SetInt("A", "j", 2);
  EXPECT_EQ(ini.Text(), "[A]\r\nk=1\r\nj=2\r\n");
}

TEST(IniFile, ToleratesDamagedFiles) {
  IniFile ini;
  // The array length less one is used below because the text holds zero bytes, at which a plain C
  // string would end.
  static const char kText[] = "\xff\xfe[Environ\n=5\n[Environ]\nGameSpeed\nGameSpeed==4\n\0\0\0[";
  ini.Parse(std::string(kText, sizeof kText - 1));
  // The first equals sign splits the line, leaving "=4" as the value. The key exists, so the
  // result is 0 and not the default 1.
  EXPECT_EQ(ini.GetInt("Environ", "GameSpeed", 1), 0);  // "=4" reads as 0
  ini.SetInt("Environ", "GameMapMode", 1);
  EXPECT_EQ(ini.GetInt("Environ", "GameMapMode", 0), 1);
}

TEST(IniFile, SaveAndProfileFunctionsRoundTrip) {
  test::TempDir dir;
  std::string path = dir.File("DODIZO.INI");
  // Reading a missing file gives the default; the first write then creates the file.
  EXPECT_EQ(ReadProfileInt(path, "Environ", "GameSpeed", 4), 4);  // no file
  ASSERT_TRUE(WriteProfileInt(path, "Environ", "GameSpeed", 6));
  ASSERT_TRUE(WriteProfileInt(path, "Windows", "PlacementLeft", -100));
  EXPECT_EQ(dir.Read("DODIZO.INI"), "[Environ]\nGameSpeed=6\n[Windows]\nPlacementLeft=-100\n");
  EXPECT_EQ(ReadProfileInt(path, "windows", "placementleft", 0), -100);
  // A file of the same name in another case is the same file.
  EXPECT_EQ(ReadProfileInt(dir.File("dodizo.ini"), "Environ", "GameSpeed", 0), 6);
}

// A file layer whose folder takes no new files (as a write-protected one).
class NoNewFiles : public FileSystem {
 public:
  int CreateUniqueFile(const std::string&, std::string&) override { return -1; }
};

TEST(IniFile, SaveFailsWithoutTouchingTheOldFileInAReadOnlyFolder) {
  test::TempDir dir;
  ASSERT_TRUE(dir.Write("S.INI", "[A]\nk=1\n"));
  NoNewFiles fs;
  // Without a temporary file the write must report failure, and the old content must stay whole.
  EXPECT_FALSE(WriteProfileInt(dir.File("S.INI"), "A", "k", 2, fs));
  EXPECT_EQ(dir.Read("S.INI"), "[A]\nk=1\n");
}

TEST(IniFile, KeyNamesMatchWhole) {
  // A NUL or other byte inside a name makes it another name; the line is
  // kept as it stands and the real key goes beside it.
  IniFile ini;
  // The explicit length 36 carries the zero byte into the string: 10 bytes of header and two lines
  // of 13.
  ini.Parse(std::string("[Environ]\nGameSpeed\0=4\nGameSpeedX=3\n", 36));
  EXPECT_FALSE(ini.Has("Environ", "GameSpeed"));
  EXPECT_EQ(ini.GetInt("Environ", "GameSpeed", 1), 1);
  EXPECT_EQ(ini.GetInt("environ", "gamespeedx", 1), 3);
  ini.SetInt("Environ", "GameSpeed", 6);
  EXPECT_EQ(ini.Text(), std::string("[Environ]\nGameSpeed\0=4\nGameSpeedX=3\nGameSpeed=6\n", 48));
  IniFile again;
  again.Parse(ini.Text());
  EXPECT_EQ(again.GetInt("Environ", "GameSpeed", 1), 6);
}

TEST(IniFile, RunsOfOtherLinesAreKeptAsOneEntry) {
  std::string text = "[Environ]\r\n";
  for (int i = 0; i < 100000; ++i) text += "\r\n";
  text += "; note\r\nGameSpeed=3\r\n\r\n";
  IniFile ini;
  ini.Parse(text);
  // The 100000 blank lines and the note form one run; the two line ends after the key belong to
  // the last one.
  EXPECT_EQ(ini.EntryCount(), 4u);  // header, run, key, run
  EXPECT_LE(ini.TextBytes(), text.size());
  EXPECT_EQ(ini.GetInt("Environ", "GameSpeed", 0), 3);
  EXPECT_EQ(ini.Text(), text);
  ini.SetInt("Environ", "GameEnvG", 5);
  EXPECT_NE(ini.Text().find("GameSpeed=3\r\nGameEnvG=5\r\n\r\n"), std::string::npos);
}

TEST(IniFile, RefusesAFileAboveTheLimitWithoutReadingIt) {
  test::TempDir dir;
  // The file has 5022 bytes, 22 of text and 5000 line ends, so it lies between the two limits
  // tried below.
  ASSERT_TRUE(dir.Write("BIG.INI", "[Environ]\nGameSpeed=3\n" + std::string(5000, '\n')));
  IniFile ini;
  EXPECT_EQ(ini.Load(dir.File("BIG.INI"), 4096), IniLoadResult::TooLarge);
  EXPECT_EQ(ini.GetInt("Environ", "GameSpeed", 1), 1);
  EXPECT_EQ(ini.EntryCount(), 0u);
  EXPECT_EQ(ini.Load(dir.File("BIG.INI"), 8192), IniLoadResult::Loaded);
  EXPECT_EQ(ini.GetInt("Environ", "GameSpeed", 1), 3);
  EXPECT_EQ(ini.Load(dir.File("NONE.INI"), 8192), IniLoadResult::Missing);
}

}  // namespace
}  // namespace dz
