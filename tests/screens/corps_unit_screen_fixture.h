// The corps screens run through the scripted host on the fixture corps
// (tests/corps/corps_edit_fixture.h): a folder holding the fixture
// catalogue as UNIT.RQA and the corps as the working file, the set-up
// context bound to the live tables, a timed action script, and pictures
// of the page at chosen moments when DZ_WRITE_PNG names a folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "corps/corps_edit.h"
#include "corps/corps_edit_fixture.h"
#include "game/game.h"
#include "game/table_binding.h"
#include "records/game_settings.h"
#include "screen/raster.h"
#include "screens/setup_steps.h"
#include "shell/app.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/page_png.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "world/weapons.h"

namespace dz::test {

class CorpsScreenTest : public ::testing::Test {
 public:
  void SetUp() override {
    OpenGameWindow(host);
    const std::vector<uint8_t> cat = FixtureCatalogue();
    ASSERT_TRUE(dir.Write("UNIT.RQA", std::string(cat.begin(), cat.end())));
    TableBinding& b = GameTables();
    WorldState& w = *b.world;
    w.dataDirectory = dir.path();
    w.weaponCount = kFixtureWeapons;
    SetFixtureUnitTypes(w.unitTypes);
    ResetWeaponSlotsMenu(w);
    ResetBackingStore();
    LoadGamePalette();
    c.world = b.world;
    c.files = &b.files;
    c.dataDirectory = dir.path();
    c.userDirectory = dir.path();
    WriteCorps(FixtureCorps());
    c.Corps() = FixtureCorps().header;
    c.Flags() = 0x03;
  }
  void TearDown() override {
    host.eachPass = nullptr;
    host.textLineDialog = nullptr;
  }

  void WriteCorps(const UserCorpsFile& f) { ASSERT_TRUE(dir.Write(kWorkingCorpsFile, Bytes(f))); }
  static std::string Bytes(const UserCorpsFile& f) {
    return std::string(reinterpret_cast<const char*>(&f), sizeof f);
  }
  std::string FileBytes() const { return dir.Read(kWorkingCorpsFile); }
  UserCorpsFile File() const {
    UserCorpsFile f{};
    const std::string s = FileBytes();
    EXPECT_EQ(s.size(), sizeof f);
    if (s.size() == sizeof f) std::memcpy(&f, s.data(), sizeof f);
    return f;
  }

  // ---- the script: each step a while after the last ----
  CorpsScreenTest& Wait(int ms) {
    at += ms;
    return *this;
  }
  CorpsScreenTest& Click(int x, int y, int after = 300) {
    at += after;
    host.AtMs(at).MoveTo(x, y);
    at += 200;
    host.AtMs(at).Click(0, x, y);
    return *this;
  }
  // A click the way a hand gives it: the button stays down for ms.
  CorpsScreenTest& HeldClick(int x, int y, int ms, int after = 300) {
    at += after;
    host.AtMs(at).MoveTo(x, y);
    at += 200;
    host.AtMs(at).Button(0, true);
    at += ms;
    host.AtMs(at).Button(0, false);
    return *this;
  }
  CorpsScreenTest& RightClick(int x, int y, int after = 300) {
    at += after;
    host.AtMs(at).MoveTo(x, y);
    at += 200;
    host.AtMs(at).Click(1, x, y);
    return *this;
  }
  CorpsScreenTest& Point(int x, int y, int after = 300) {
    at += after;
    host.AtMs(at).MoveTo(x, y);
    return *this;
  }
  CorpsScreenTest& Press(HostKey k, int after = 300) {
    at += after;
    host.AtMs(at).Key(k);
    return *this;
  }
  CorpsScreenTest& Type(char ch, int after = 300) {
    at += after;
    host.AtMs(at).Char(ch);
    return *this;
  }
  CorpsScreenTest& Keys(const char* chars) {
    for (const char* p = chars; *p; ++p) Type(*p, 150);
    return *this;
  }
  CorpsScreenTest& Deletes(int n) {
    for (int i = 0; i < n; ++i) Press(HostKey::Delete, 150);
    return *this;
  }
  // A picture of the shown page once the clock reaches the script's time.
  CorpsScreenTest& Snap(const std::string& name, int after = 250) {
    at += after;
    snaps.push_back({at, name, false});
    return *this;
  }
  // Rows of the unit list.
  static int RowY(int row) { return 95 + 21 * row; }
  static constexpr int kRowX = 200;

  // Runs body (a screen) with the script; a screen that never returns is
  // ended by a quit after a bounded number of polls.
  template <typename F>
  void Run(F body) {
    host.quitAfterPolls = host.polls + 200000;
    InstallSnaps();
    try {
      body();
    } catch (const QuitException&) {
      ADD_FAILURE() << "the screen did not return";
      Shell().quitRequested = false;
    }
    at = host.NowMs() + 100;
  }

  static std::string PngFolder() {
    const char* d = std::getenv("DZ_WRITE_PNG");
    if (!d || !*d) return {};
    std::error_code ec;
    std::filesystem::create_directories(d, ec);
    return d;
  }

  TempDir dir;
  ScriptedHost host;
  SetupContext c;
  int64_t at = 300;

 private:
  struct SnapAt {
    int64_t ms;
    std::string name;
    bool done;
  };
  void InstallSnaps() {
    host.eachPass = [this] {
      for (SnapAt& s : snaps) {
        if (s.done || host.NowMs() < s.ms) continue;
        s.done = true;
        const std::string folder = PngFolder();
        if (!folder.empty()) WritePagePng(host.LastPage(), host.LastColours(), folder + "/" + s.name + ".png");
      }
    };
  }
  std::vector<SnapAt> snaps;
};

}  // namespace dz::test
