/*
 * Checks string lookup by id in two languages, the order of the tables behind it, and the list
 * that hands out lasting C pointers. The language is a global setting, so each test that depends
 * on it sets it first. Ids without a text give an empty string.
 */
#include "shell/res_strings.h"

#include <gtest/gtest.h>

#include "platform/random.h"

namespace dz {
namespace {

TEST(ResStrings, TextsAreShiftJisBytesWithAUtf8Copy) {
  SetStringLanguage(0);
  // "回線が切断されました。" in CP932.
  EXPECT_EQ(LoadResString(61206), "\x89\xf1\x90\xfc\x82\xaa\x90\xd8\x92\x66\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd\x81\x42");
  EXPECT_EQ(LoadResStringUtf8(61206), "回線が切断されました。");
  EXPECT_EQ(LoadResStringUtf8(61205), "２５６色以上の表示環境に設定して下さい。");
  EXPECT_TRUE(HasResString(10009));
  EXPECT_FALSE(HasResString(-5));
  EXPECT_EQ(LoadResString(987654321), "");
}

TEST(ResStrings, EnglishWhereAnEnglishCopyExists) {
  SetStringLanguage(1);
  EXPECT_EQ(LoadResStringUtf8(61206), "Network connection lost!");
  EXPECT_EQ(LoadResString(61205), "Sorry, 256-color mode required");
  EXPECT_EQ(LoadResStringUtf8(10009), "ファイルがアクセスできません。");  // no English copy
  // Switching back must take effect at once, and it leaves Japanese set for whatever runs next.
  SetStringLanguage(0);
  EXPECT_EQ(LoadResStringUtf8(61206), "回線が切断されました。");
}

TEST(ResStrings, TablesAreSortedWithoutDuplicates) {
  for (ResStringTable t : {JapaneseStringTable(), EnglishStringTable()}) {
    // Strictly rising ids prove both the order and the absence of duplicates.
    for (int i = 1; i < t.count; ++i) EXPECT_LT(t.entries[i - 1].id, t.entries[i].id);
    for (int i = 0; i < t.count; ++i)
      EXPECT_EQ(static_cast<int>(std::string(t.entries[i].sjis).size()), t.entries[i].sjisLength);
  }
}

TEST(CResStringArray, PointersStayValidAsTheListGrows) {
  SetStringLanguage(0);
  CResStringArray list;
  const char* first = list.AddResString(61206);
  const char* run[3] = {};
  // Fills run[0] and run[1] with the texts of 11031 and 11032; counts of zero or less add nothing.
  EXPECT_EQ(list.AddResStringRun(11031, run, 2), 2);
  EXPECT_EQ(list.AddResStringRun(11031, run, 0), 0);
  EXPECT_EQ(list.AddResStringRun(11031, run, -3), 0);
  const char* second = run[0];
  // Enough additions to force the list to grow while first and second are still held.
  for (int i = 0; i < 5000; ++i) list.AddResString(104);
  EXPECT_STREQ(first, LoadResString(61206).c_str());
  EXPECT_STREQ(second, LoadResString(11031).c_str());
  EXPECT_STREQ(run[1], LoadResString(11032).c_str());
  // 1 single, 2 from the run and 5000 repeats make 5003, so repeated ids are counted each time.
  EXPECT_EQ(list.GetSize(), 5003);
  EXPECT_STREQ(list.AddResString(42424242), "");  // unknown id: empty text
}

}  // namespace
}  // namespace dz
