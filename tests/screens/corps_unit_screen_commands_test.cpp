// The preparation screen's corps commands reach their screens: each
// command index runs with a short script and leaves its mark in the
// working file.
#include "game/prep_scene.h"
#include "screens/corps_unit_screen_fixture.h"

namespace dz {
namespace {

using test::FixtureCorps;

// Two table-driven tests queue timed clicks and keys, run a set-up command by index, and judge the
// result from the corps file on disk. The fixture's working file, the live header and the context
// in Prep() must be set up together before each run. The script is queued first because the
// command holds control until its screen closes. Script time carries on from one run to the next.
class CorpsCommandsTest : public test::CorpsScreenTest {};

TEST_F(CorpsCommandsTest, EachCorpsCommandOpensItsScreen) {
  struct Case {
    const char* what;
    int index;
    // Captureless lambdas convert to plain function pointers, so the test object comes in as an
    // argument.
    void (*script)(CorpsCommandsTest&);
    bool (*done)(const UserCorpsFile&);
  };
  // Expected values follow from the script: the exchange clicks y = 126 + 17 * 2 + 7 = 167, the
  // row of pack 2, and after disposal of record 0 sorting brings the weapon 2 record to the front.
  const Case cases[] = {
      {"(3,1) purchase into an empty record", 9,
       [](CorpsCommandsTest& t) { t.Click(kRowX, RowY(10)).Click(300, 83).Press(HostKey::Escape, 900); },
       [](const UserCorpsFile& f) { return f.header.lastSerial.get() == 18; }},
      {"(3,2) development", 10, [](CorpsCommandsTest& t) { t.Click(300, 105).Press(HostKey::Escape, 1500); },
       [](const UserCorpsFile& f) { return f.header.purchasable[8].get() == 9; }},
      {"(3,3) budget", 11,
       [](CorpsCommandsTest& t) {
         t.Click(200, 187).Keys("9").Press(HostKey::Return).Press(HostKey::Escape, 600);
       },
       [](const UserCorpsFile& f) { return f.header.materials.get() == 20009; }},
      {"(3,4) weapon exchange", 26,
       [](CorpsCommandsTest& t) { t.Click(kRowX, RowY(0)).Click(200, 126 + 34 + 7).Press(HostKey::Escape, 600); },
       [](const UserCorpsFile& f) { return f.units[0].pack == 2; }},
      {"(3,5) replenishment", 27,
       [](CorpsCommandsTest& t) { t.Click(kRowX, RowY(2)).Click(193, 217).Press(HostKey::Escape, 600); },
       [](const UserCorpsFile& f) { return f.units[2].strength == 100; }},
      {"(3,6) disposal", 28,
       [](CorpsCommandsTest& t) { t.Click(kRowX, RowY(0)).Click(273, 207).Press(HostKey::Escape, 600); },
       [](const UserCorpsFile& f) { return f.units[0].weaponId.get() == 2; }},
      {"(3,7) renaming", 29, [](CorpsCommandsTest& t) { t.Click(kRowX, RowY(0)).Press(HostKey::Escape, 600); },
       [](const UserCorpsFile& f) { return std::memcmp(f.units[0].name, "NEWNAME", 8) == 0; }},
  };
  host.textLineDialog = [](std::string& text, int) {
    text = "NEWNAME";
    return true;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Earlier cases change both file and live header. Both are reset, since a screen refuses a
    // file that does not match the header.
    WriteCorps(FixtureCorps());
    c.Corps() = FixtureCorps().header;
    Prep().ctx = c;
    k.script(*this);
    // Stays false if Run has to end a stuck screen by a quit.
    bool ran = false;
    Run([&] { ran = ExecuteSetupCommand(k.index); });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(k.done(File()));
  }
}

// Buying, developing and the budget wait for a chosen corps that is not
// on a sortie.
TEST_F(CorpsCommandsTest, PurchaseDevelopmentAndBudgetNeedAWaitingCorps) {
  for (const bool sortied : {true, false}) {
    SCOPED_TRACE(sortied ? "sortied" : "no corps chosen");
    UserCorpsFile f = FixtureCorps();
    if (sortied) {
      f.header.sortieArmy = 1;
      std::memcpy(f.header.sortieMapName, "MAP", 3);
    }
    WriteCorps(f);
    c.Corps() = f.header;
    // The second round differs from a usable corps only in these cleared flags.
    c.Flags() = sortied ? 0x1F : 0;
    Prep().ctx = c;
    for (const int index : {9, 10, 11}) {
      // One script serves all three commands, with clicks that would develop or buy if a screen
      // opened.
      Click(300, 105).Click(kRowX, RowY(10)).Click(300, 83).Press(HostKey::Escape, 600);
      // A refused command still returns true, so only the unchanged file bytes prove the refusal.
      Run([&] { EXPECT_TRUE(ExecuteSetupCommand(index)); });
      EXPECT_EQ(FileBytes(), Bytes(f)) << index;
      // One script spans 500 + 500 + 500 + 600 = 2100 ms; the extra gap is longer than that.
      at += 3000;
    }
  }
}

}  // namespace
}  // namespace dz
