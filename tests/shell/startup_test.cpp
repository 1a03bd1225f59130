/*
 * Runs the application's whole start and exit in a temporary game folder and checks how the start
 * ended, what the player was told and what was left in DODIZO.INI. The fixture fills the folder
 * with the required files, and its Run builds a new application on a scripted host, calls
 * InitInstance and then ExitInstance, and keeps the results. In place of the game, a hook counts
 * its calls and runs the test's own lambda, so a test can look at or change the shell state
 * between start and exit. Tests that go through a table often call SetUp again for each row, which
 * restores the files but not the host.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include <cstdlib>

#include "game/scene_loop.h"
#include "game/table_binding.h"
#include "game/title_scene.h"
#include "records/game_settings.h"
#include "platform/audio_fake.h"
#include "platform/instance_lock.h"
#include "shell/app.h"
#include "screen/command_routing.h"
#include "shell/dialogs.h"
#include "shell/fonts.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/sound.h"
#include "support/faulty_files.h"
#include "support/scripted_host.h"
#include "support/test_upcalls.h"
#include "support/temp_dir.h"

namespace dz {
namespace {

// The exact text of a first exit, compared byte for byte, so the order of the keys and the line
// ends count. The placement is a 656 x 459 frame centred on 1920 x 1080: (1920 - 656) / 2 = 632,
// (1080 - 459) / 2 = 310, and the far sides are 632 + 656 = 1288 and 310 + 459 = 769.
const char kNineKeysDefault[] =
    "[Environ]\n"
    "GameSpeed=1\n"
    "GameEnvG=65535\n"
    "GameEnvP=65535\n"
    "GameMapMode=0\n"
    "GameDispNews=0\n"
    "[Windows]\n"
    "PlacementLeft=632\n"
    "PlacementTop=310\n"
    "PlacementRight=1288\n"
    "PlacementBottom=769\n";

// The members are public because a table of lambdas reaches them through a StartupTest reference,
// which protected access would not allow from a test's derived class.
class StartupTest : public ::testing::Test {
  public:
  // Called again by hand inside several tests. It puts back required files and the font creator,
  // but leaves the host, the game lambda and options.allocate as the last row left them.
  void SetUp() override {
    SetFontCreator([] { return true; });
    // One byte is enough, since these starts need the files to be there and not to hold real data.
    for (const char* name : kRequiredFileTable) ASSERT_TRUE(dir.Write(name, "x"));
    options.programDirectory = dir.path();
    // The lock lies in a folder of its own, so it never shows up among the game's files.
    options.lockPath = lockDir.File("lock");
    options.socketsAvailable = [] { return true; };
    options.runGame = [this] {
      // Counted before the lambda runs, so that a game left by a quit is counted too.
      ++gameRuns;
      if (game) game();
    };
  }
  // The creator is global and would otherwise reach into the next test.
  void TearDown() override { SetFontCreator(nullptr); }

  // Runs a whole start and exit; returns how the start ended.
  CZlkwApp::StartResult Run() {
    CZlkwApp app(host, options);
    // The return value is 0 whether the start failed or the game ran to its end, because the game
    // runs inside this call. The outcome is in startResult, and the exit code is 1 after a failed
    // start and 0 after a game or a quit.
    EXPECT_EQ(app.InitInstance(), 0);
    missing = app.missingFile();
    exitCode = app.ExitInstance();
    return app.startResult();
  }
  std::string Ini() { return dir.Read("DODIZO.INI"); }

  test::TempDir dir, lockDir;
  test::ScriptedHost host;
  test::TestUpcalls upcalls;
  AppOptions options;
  std::function<void()> game;
  int gameRuns = 0;
  std::string missing;
  // A value no run gives, so a check cannot pass by accident before Run was called.
  int exitCode = -1;
};

TEST_F(StartupTest, FirstStartUsesDefaultsCentresTheWindowAndWritesNineKeys) {
  ShellState seen;
  // A copy taken while the game runs, because the exit can change the shell's values before Run
  // returns.
  game = [&] { seen = Shell(); };
  EXPECT_EQ(Run(), CZlkwApp::StartResult::GameEnded);
  EXPECT_EQ(gameRuns, 1);
  EXPECT_EQ(seen.gameSpeed, 1);
  EXPECT_EQ(seen.gameEnvG, 65535);
  EXPECT_EQ(seen.gameEnvP, 65535);
  EXPECT_EQ(seen.gameMapMode, 0);
  EXPECT_EQ(seen.gameDispNews, 0);
  EXPECT_EQ(seen.networkAvailable, 1);
  // 1920 x 1080 screen, 656 x 459 frame: integer halves.
  ASSERT_TRUE(host.windowPlaced);
  EXPECT_EQ(host.placedWindow.left, 632);
  EXPECT_EQ(host.placedWindow.top, 310);
  EXPECT_EQ(host.placedWindow.right, 1288);
  EXPECT_EQ(host.placedWindow.bottom, 769);
  EXPECT_EQ(Ini(), kNineKeysDefault);
  EXPECT_TRUE(host.messageBoxes.empty());
  EXPECT_EQ(exitCode, 0);
}

TEST_F(StartupTest, ARecordTheStartupStageDidNotFillLeavesGameEnvAsRead) {
  // The interim scene binds the settings record but never fills its display
  // and option bytes: the values read (65535 on a first run, or the file's)
  // are written back, not the record's zeros.
  const struct {
    const char* ini;
    const char* envG;
    const char* envP;
  } cases[] = {
      {"", "GameEnvG=65535\n", "GameEnvP=65535\n"},
      {"[Environ]\nGameEnvG=5\nGameEnvP=27\n", "GameEnvG=5\n", "GameEnvP=27\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    SetUp();
    ::remove(dir.File("DODIZO.INI").c_str());
    // An empty text means that there is no file at all, as on a first run.
    if (*c.ini) {
      ASSERT_TRUE(dir.Write("DODIZO.INI", c.ini));
    }
    GameSettings settings{};
    // The record is bound, but gameSettingsFilled is not set. That flag decides whether the exit
    // takes the record's bytes; the next test sets it.
    game = [&] { Shell().gameSettingsRecord = reinterpret_cast<const uint8_t*>(&settings); };
    EXPECT_EQ(Run(), CZlkwApp::StartResult::GameEnded);
    EXPECT_NE(Ini().find(c.envG), std::string::npos) << Ini();
    EXPECT_NE(Ini().find(c.envP), std::string::npos) << Ini();
  }
}

TEST_F(StartupTest, ValuesOfTheGameAreWrittenBackAtExit) {
  // The file has CR LF line ends, a comment and a key the game does not use, all of which must
  // come through the rewrite.
  ASSERT_TRUE(dir.Write("DODIZO.INI", "; kept\r\n[Environ]\r\nGameForces=3\r\nGameSpeed=4\r\n"));
  GameSettings settings{};
  // The two bytes are written as decimal numbers: options 0x1B becomes GameEnvP=27 and
  // displayOptions 0x05 becomes GameEnvG=5.
  settings.options = 0x1B;
  settings.displayOptions = 0x05;
  // Zoom and news filter are asked of the game at exit and do not come from the record.
  upcalls.currentZoomLevel = [] { return 2; };
  upcalls.currentNewsFilter = [] { return 9; };
  game = [&] {
    EXPECT_EQ(Shell().gameSpeed, 4);
    Shell().gameSettingsRecord = reinterpret_cast<const uint8_t*>(&settings);
    Shell().gameSettingsFilled = true;
    Shell().gameSpeed = 7;
    // A placement partly off the screen is written as it is; whether it can be used is decided at
    // the next start.
    TheApp()->SetSavedPlacement(HostRect{-20, 5, 636, 464});
  };
  Run();
  // GameSpeed is changed in its place, missing keys are added at the end of their section, a
  // missing section goes to the end of the file, and the new lines take the file's CR LF.
  EXPECT_EQ(Ini(),
            "; kept\r\n[Environ]\r\nGameForces=3\r\nGameSpeed=7\r\nGameEnvG=5\r\nGameEnvP=27\r\n"
            "GameMapMode=2\r\nGameDispNews=9\r\n[Windows]\r\nPlacementLeft=-20\r\nPlacementTop=5\r\n"
            "PlacementRight=636\r\nPlacementBottom=464\r\n");
  EXPECT_EQ(Shell().gameDispNews, 9);
}

// A start without a sound device greys sound and music for that run only:
// the exit writes back the choice read at start, or on a fresh folder the
// default of a start with the devices, and the next start with the devices
// plays as before. Both starts run the real start-up stage up to its
// opening, on one folder.
TEST_F(StartupTest, AStartWithoutSoundDevicesLeavesSoundAndMusicAsChosen) {
  // The number written is the option byte of the next start in decimal: 19 is 0x13, 23 is 0x17 and
  // 17 is 0x11. A fresh folder gets 19 although the start that wrote it had no devices.
  const struct {
    const char* ini;  // before the start without devices
    const char* written;
    uint8_t options;  // of the next start, with the devices
  } cases[] = {
      {"", "GameEnvP=19\n", 0x13},                                     // fresh: the defaults
      {"[Environ]\nGameEnvP=23\n", "GameEnvP=23\n", 0x17},            // both on, hex frames
      {"[Environ]\nGameEnvP=17\n", "GameEnvP=17\n", 0x11},            // music off
      {"[Environ]\nGameEnvP=3\n", "GameEnvP=3\n", 0x03},              // effects off
      {"[Environ]\nGameEnvP=1\n", "GameEnvP=1\n", 0x01},              // both off
  };
  FakeAudioDevice audio;
  Sound().device = &audio;
  options.runGame = [] {
    GameTables();
    ClearScenes();
    RegisterTitleScene();
    RunSceneLoop();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    ::remove(dir.File("DODIZO.INI").c_str());
    if (*c.ini) {
      ASSERT_TRUE(dir.Write("DODIZO.INI", c.ini));
    }
    bool greyed = false;
    // The second start reads the file the first one wrote, so the order matters and the file is
    // not removed in between.
    for (const bool devices : {false, true}) {
      audio.canPlayMusic = audio.canPlayWave = devices;
      // The host counts its polls over all runs, so the limit is set from the present count. A
      // plain 20 would already have passed in later runs.
      host.quitAfterPolls = host.polls + 20;  // in the opening
      // The greying has to be seen while the start without devices is still running, because the
      // next start enables the items again.
      host.eachPass = [&] {
        if (!devices && GameTables().settings()->devices == 0x02)
          greyed = !QueryMenuUpdate(32817).enabled && !QueryMenuUpdate(32818).enabled;
      };
      EXPECT_EQ(Run(), CZlkwApp::StartResult::Quit);
      // The hook refers to variables of this loop and must not outlive them.
      host.eachPass = nullptr;
      if (!devices) {
        EXPECT_NE(Ini().find(c.written), std::string::npos) << Ini();
      }
    }
    EXPECT_TRUE(greyed) << "sound and music are greyed without their devices";
    // Read after the second start, so these are the values of the run with devices.
    const GameSettings& g = *GameTables().settings();
    EXPECT_EQ(g.devices, 0x07);
    EXPECT_EQ(g.options, c.options);
    EXPECT_EQ(QueryMenuUpdate(32817).checked, (c.options & kOptionSoundEffects) != 0);
    EXPECT_EQ(QueryMenuUpdate(32818).checked, (c.options & kOptionMusic) != 0);
  }
  ClearScenes();
  // The global sound state points at the local audio device, so it is reset before that goes out
  // of scope.
  Sound().Reset();
}

TEST_F(StartupTest, FailedStartsLeaveTheSettingsFileAsItWas) {
  // Double=0 and a lone PlacementLeft make any rewrite visible, since an exit that saves would add
  // the missing keys.
  const std::string before = "[Environ]\nGameSpeed=3\n[Windows]\nDouble=0\nPlacementLeft=1\n";
  struct Case {
    const char* name;
    std::function<void(StartupTest&)> arrange;
    CZlkwApp::StartResult expected;
  } cases[] = {
      {"missing file", [](StartupTest& t) { ::remove(t.dir.File("NEWS.WAV").c_str()); },
       CZlkwApp::StartResult::MissingFile},
      {"16 colours", [](StartupTest& t) { t.host.displayColours = 16; }, CZlkwApp::StartResult::TooFewColours},
      // 8 bits: 256 colours, but no hardware palette to show them with.
      {"256 colours", [](StartupTest& t) { t.host.displayColours = 256; }, CZlkwApp::StartResult::TooFewColours},
      {"no window", [](StartupTest& t) { t.host.createWindowResult = false; },
       CZlkwApp::StartResult::WindowFailed},
      {"no fonts", [](StartupTest&) { SetFontCreator([] { return false; }); },
       CZlkwApp::StartResult::DisplayResourcesFailed},
      {"no font creator", [](StartupTest&) { SetFontCreator(nullptr); },
       CZlkwApp::StartResult::DisplayResourcesFailed},
      {"no memory", [](StartupTest& t) {
         // The counter lives in the lambda itself, hence mutable. The third request fails, so the
         // start has to give up with two areas already allocated.
         t.options.allocate = [n = 0](size_t size) mutable -> void* {
           return ++n == 3 ? nullptr : std::calloc(1, size);
         };
       }, CZlkwApp::StartResult::WorkAreasFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings back NEWS.WAV after the first row and the font creator after the rows that change it.
    SetUp();
    ASSERT_TRUE(dir.Write("DODIZO.INI", before));
    c.arrange(*this);
    EXPECT_EQ(Run(), c.expected);
    EXPECT_EQ(gameRuns, 0);
    EXPECT_EQ(Ini(), before);
    // The lock on the settings goes with the unchanged file: an exit after a failed start must not
    // save.
    EXPECT_EQ(Shell().settingsLocked, 1);
    EXPECT_EQ(exitCode, 1);
    // SetUp does not undo these, so each row does it here. With displayColours at -1 the next
    // start gets past the colour check.
    host.createWindowResult = true;
    host.displayColours = -1;
    options.allocate = nullptr;
    ::remove(dir.File("DODIZO.INI").c_str());
  }
}

TEST_F(StartupTest, FailedStartWithoutSettingsFileCreatesNone) {
  host.displayColours = 16;
  EXPECT_EQ(Run(), CZlkwApp::StartResult::TooFewColours);
  EXPECT_FALSE(dir.Exists("DODIZO.INI"));
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_EQ(host.messageBoxes[0].text, "２５６色以上の表示環境に設定して下さい。");
  EXPECT_EQ(host.messageBoxes[0].icon, MessageIcon::Stop);
}

TEST_F(StartupTest, AMissingFileIsReportedBeforeTooFewColours) {
  // Two reasons to fail at once: the files are checked first, and the start ends there with a
  // single box.
  host.displayColours = 16;
  ::remove(dir.File("NEWS.WAV").c_str());
  EXPECT_EQ(Run(), CZlkwApp::StartResult::MissingFile);
  ASSERT_EQ(host.messageBoxes.size(), 1u);  // only the missing file
  EXPECT_EQ(host.messageBoxes[0].text,
            "ゲームを実行するのに必要なファイル[ NEWS.WAV ]がありません。再インストールしてください。");
  EXPECT_EQ(exitCode, 1);
}

TEST_F(StartupTest, TheFirstMissingFileInTableOrderIsNamed) {
  ::remove(dir.File("USR_CHAT.RQA").c_str());
  ::remove(dir.File("NEWS.WAV").c_str());
  EXPECT_EQ(Run(), CZlkwApp::StartResult::MissingFile);
  // The name is the bare file name from the table. USR_CHAT.RQA was removed first, but the order
  // of the table decides, not the order of removal.
  EXPECT_EQ(missing, "NEWS.WAV");
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_EQ(host.messageBoxes[0].text,
            "ゲームを実行するのに必要なファイル[ NEWS.WAV ]がありません。再インストールしてください。");
  EXPECT_EQ(host.messageBoxes[0].icon, MessageIcon::None);
}

TEST_F(StartupTest, RequiredFilesAreFoundWithoutRegardToCase) {
  ::rename(dir.File("NEWS.WAV").c_str(), dir.File("news.wav").c_str());
  EXPECT_EQ(Run(), CZlkwApp::StartResult::GameEnded);
}

TEST_F(StartupTest, SecondInstanceEndsSilentlyUnlessDoubleIsSet) {
  // The test itself plays the first copy by holding the lock. The object lives to the end of the
  // test, so both starts below meet a lock that is taken.
  InstanceLock other(options.lockPath);
  ASSERT_FALSE(other.OtherInstanceRunning(false));
  ASSERT_TRUE(dir.Write("DODIZO.INI", "[Windows]\nDouble=0\n"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(), CZlkwApp::StartResult::SecondInstance);
  // One line on the standard error: the lock and both ways to run two.
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), '\n');
  for (const std::string& part : {std::string("another copy"), options.lockPath, std::string("XDG_RUNTIME_DIR"),
                                  std::string("Double=1"), std::string("[Windows]")})
    EXPECT_NE(said.find(part), std::string::npos) << part << " in " << said;
  EXPECT_TRUE(host.messageBoxes.empty());
  EXPECT_EQ(Ini(), "[Windows]\nDouble=0\n");
  EXPECT_EQ(exitCode, 1);

  // The lock is still held, so Double=1 alone lets this start through, and without a word on the
  // standard error.
  ASSERT_TRUE(dir.Write("DODIZO.INI", "[Windows]\nDouble=1\n"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(), CZlkwApp::StartResult::GameEnded);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(StartupTest, MissingOrUnwritableGameFolderGivesAClearMessage) {
  // A plain file under the folder's name: the path exists, yet it is reported like a missing
  // folder.
  ASSERT_TRUE(dir.Write("a-file", "x"));
  // Mode 0500 lets the folder be read and entered but not written.
  ASSERT_EQ(::mkdir(dir.File("read-only").c_str(), 0500), 0);
  const struct {
    const char* folder;
    CZlkwApp::StartResult result;
    int stringId;
  } cases[] = {
      {"missing-folder", CZlkwApp::StartResult::FolderMissing, 61292},
      {"a-file", CZlkwApp::StartResult::FolderMissing, 61292},
      {"read-only", CZlkwApp::StartResult::FolderNotWritable, 61291},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    if (c.result == CZlkwApp::StartResult::FolderNotWritable && ::geteuid() == 0) continue;  // root writes anyway
    host.messageBoxes.clear();
    // None of these folders holds the required files, yet no missing file is reported: the folder
    // is checked before its files.
    options.programDirectory = dir.File(c.folder);
    EXPECT_EQ(Run(), c.result);
    EXPECT_EQ(exitCode, 1);
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    std::string want = LoadResStringUtf8(c.stringId);
    // The message names the folder with a slash at its end.
    want.replace(want.find("%s"), 2, dir.File(c.folder) + "/");
    EXPECT_EQ(host.messageBoxes[0].text, want);
    EXPECT_EQ(host.messageBoxes[0].icon, MessageIcon::Stop);
  }
  ::chmod(dir.File("read-only").c_str(), 0700);
}

// The start-up removes the temporary files of writes that a kill cut short
// in the game folder (their pattern only).
TEST_F(StartupTest, StartUpRemovesStaleTemporaryFilesOfTheGameFolder) {
  // Six characters follow the prefix in the first name and four in the second. Both files are made
  // an hour old, so only the name decides which one goes.
  for (const char* name : {".dztmp-aB3xYz", ".dztmp-note"}) {
    ASSERT_TRUE(dir.Write(name, "partial"));
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    // Element 0 is the access time and element 1 the modification time; both are set back.
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.File(name).c_str(), times, 0), 0);
  }
  EXPECT_EQ(Run(), CZlkwApp::StartResult::GameEnded);
  EXPECT_FALSE(dir.Exists(".dztmp-aB3xYz"));
  EXPECT_TRUE(dir.Exists(".dztmp-note"));
}

TEST_F(StartupTest, SocketFailureDisablesNetworkGamesAndGoesOn) {
  options.socketsAvailable = [] { return false; };
  // Starts at -1, so the 0 checked below can only have come from the running game.
  int network = -1;
  game = [&] { network = Shell().networkAvailable; };
  EXPECT_EQ(Run(), CZlkwApp::StartResult::GameEnded);
  EXPECT_EQ(network, 0);
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_EQ(host.messageBoxes[0].text, LoadResStringUtf8(104));
}

TEST_F(StartupTest, DamagedSettingsStartWithDefaultsAndClamps) {
  struct Case {
    const char* ini;
    // A speed below 1 or without a number becomes 1, while 11 is kept. The zoom is the low byte,
    // limited to 2: 258 is 0x102 and gives 2, 255 also ends at 2. A section line without its
    // closing bracket opens no section, so the GameSpeed=9 under it is not used.
    int speed, zoom, envG;
    // Where the window must end up: 632, 310, 1288, 769 is the centred default. The largest size
    // kept is 65536 a side, as from -65000 to 536.
    HostRect placed;
  } cases[] = {
      {"[Environ]\nGameSpeed=0\n", 1, 0, 65535, {632, 310, 1288, 769}},
      {"[Environ]\nGameSpeed=-3\n", 1, 0, 65535, {632, 310, 1288, 769}},
      {"[Environ]\nGameSpeed=abc\n", 1, 0, 65535, {632, 310, 1288, 769}},
      {"[Environ]\nGameSpeed=5\nGameMapMode=258\n", 5, 2, 65535, {632, 310, 1288, 769}},  // low byte 2
      {"[Environ]\nGameSpeed=11\nGameMapMode=255\n", 11, 2, 65535, {632, 310, 1288, 769}},
      {"\x01\x02garbage\n[Environ\nGameSpeed=9\n[Environ]\nGameEnvG=3\n", 1, 0, 3, {632, 310, 1288, 769}},
      // Off every screen, inverted, absurd: centred instead.
      {"[Windows]\nPlacementLeft=5000\nPlacementTop=5000\nPlacementRight=5656\nPlacementBottom=5459\n", 1, 0,
       65535, {632, 310, 1288, 769}},
      {"[Windows]\nPlacementLeft=500\nPlacementTop=500\nPlacementRight=100\nPlacementBottom=900\n", 1, 0, 65535,
       {632, 310, 1288, 769}},
      // Sides at the ends of the int range: no overflow, centred.
      {"[Windows]\nPlacementLeft=-2147483648\nPlacementTop=0\nPlacementRight=2147483647\nPlacementBottom=400\n", 1,
       0, 65535, {632, 310, 1288, 769}},
      {"[Windows]\nPlacementLeft=2147483647\nPlacementTop=-2147483648\nPlacementRight=-2147483648\n"
       "PlacementBottom=2147483647\n",
       1, 0, 65535, {632, 310, 1288, 769}},
      // As large as allowed and partly visible: kept.
      {"[Windows]\nPlacementLeft=-65000\nPlacementTop=-65000\nPlacementRight=536\nPlacementBottom=536\n", 1, 0,
       65535, {-65000, -65000, 536, 536}},
      // Partly off screen but visible: kept.
      {"[Windows]\nPlacementLeft=-300\nPlacementTop=10\nPlacementRight=356\nPlacementBottom=469\n", 1, 0, 65535,
       {-300, 10, 356, 469}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    SetUp();
    ASSERT_TRUE(dir.Write("DODIZO.INI", c.ini));
    ShellState seen;
    game = [&] { seen = Shell(); };
    EXPECT_EQ(Run(), CZlkwApp::StartResult::GameEnded);
    EXPECT_EQ(seen.gameSpeed, c.speed);
    EXPECT_EQ(seen.gameMapMode, c.zoom);
    EXPECT_EQ(seen.gameEnvG, c.envG);
    EXPECT_EQ(host.placedWindow.left, c.placed.left);
    EXPECT_EQ(host.placedWindow.top, c.placed.top);
    EXPECT_EQ(host.placedWindow.right, c.placed.right);
    EXPECT_EQ(host.placedWindow.bottom, c.placed.bottom);
  }
}

TEST_F(StartupTest, OversizedSettingsFileIsNotReadNorWritten) {
  // The 22 bytes before the filler put the file just over the limit. A speed of 7 in the game
  // would show that it had been read all the same.
  const std::string big = "[Environ]\nGameSpeed=7\n" + std::string(kMaxSettingsFileBytes, '\n');
  ASSERT_TRUE(dir.Write("DODIZO.INI", big));
  ShellState seen;
  game = [&] { seen = Shell(); };
  EXPECT_EQ(Run(), CZlkwApp::StartResult::GameEnded);
  EXPECT_EQ(seen.gameSpeed, 1);  // the defaults
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_NE(host.messageBoxes[0].text.find("DODIZO.INI"), std::string::npos);
  // Compared with == so that a failure does not print the whole file.
  EXPECT_TRUE(Ini() == big);
}

TEST_F(StartupTest, SettingsFileIsReadOnceAndWrittenFromThatProfile) {
  ASSERT_TRUE(dir.Write("DODIZO.INI", "[Environ]\nGameSpeed=4\n; mine\n"));
  // A change made while the game runs is not read again.
  game = [&] { ASSERT_TRUE(dir.Write("DODIZO.INI", "[Other]\nk=1\n")); };
  EXPECT_EQ(Run(), CZlkwApp::StartResult::GameEnded);
  // The section written during the game is gone, because the exit writes the profile read at start
  // over whatever the file holds by then.
  EXPECT_EQ(Ini().find("[Other]"), std::string::npos);
  // Searching backwards from position 0 tests for a prefix. GameEnvG comes straight after the last
  // key of the section and so before the comment line.
  EXPECT_EQ(Ini().rfind("[Environ]\nGameSpeed=4\nGameEnvG=65535\n", 0), 0u);
  EXPECT_NE(Ini().find("; mine\n"), std::string::npos);
}

TEST_F(StartupTest, PlacementOnASecondScreenIsKept) {
  // Left 2000 lies beyond the first screen, which ends at 1920. Without this second screen the
  // window would be off every screen and be centred.
  host.extraScreens.push_back(HostRect{1920, 0, 3840, 1080});
  ASSERT_TRUE(dir.Write("DODIZO.INI",
                        "[Windows]\nPlacementLeft=2000\nPlacementTop=100\nPlacementRight=2656\nPlacementBottom=559\n"));
  Run();
  EXPECT_EQ(host.placedWindow.left, 2000);
}

TEST_F(StartupTest, NaturalSizeFrameLargerThanTheScreenIsCentredTowardZero) {
  host.screen = HostRect{0, 0, 640, 400};
  host.naturalFrame = HostRect{0, 0, 657, 461};
  Run();
  EXPECT_EQ(host.placedWindow.left, -8);  // (640 - 657) / 2 rounds toward zero
  // (400 - 461) / 2 is -30.5 and becomes -30. Right and bottom are these plus the frame's size: -8
  // + 657 = 649 and -30 + 461 = 431.
  EXPECT_EQ(host.placedWindow.top, -30);
  EXPECT_EQ(host.placedWindow.right, 649);
  EXPECT_EQ(host.placedWindow.bottom, 431);
}

TEST_F(StartupTest, QuitFromADeepWaitEndsTheGameAndWritesTheSettings) {
  bool after = false;
  // The wait polls the host, and the fifth poll asks for the quit.
  host.AtPoll(5).Quit();
  game = [&] {
    // Any depth: a wait inside nested calls.
    std::function<void(int)> nest = [&](int depth) {
      if (depth == 0) {
        // Nothing in this loop ends it. The quit has to leave it and all the nested calls at once,
        // so the line that sets after is never reached.
        for (;;) WaitMilliseconds(50);
      }
      nest(depth - 1);
    };
    nest(10);
    after = true;
  };
  EXPECT_EQ(Run(), CZlkwApp::StartResult::Quit);
  EXPECT_FALSE(after);
  EXPECT_EQ(Ini(), kNineKeysDefault);
}

// A settings file that cannot be replaced (here a folder of that name) is
// named in the message at exit; after a termination signal the message goes
// to the standard error instead of a box that would wait for a click.
TEST_F(StartupTest, ASettingsFileThatCannotBeReplacedIsNamedAndASignalQuitOpensNoBox) {
  // A folder under the file's name cannot be replaced by a file, whatever rights the user has.
  ASSERT_EQ(::mkdir(dir.File("DODIZO.INI").c_str(), 0700), 0);
  game = [] {
    for (;;) WaitMilliseconds(50);
  };
  std::string want = LoadResStringUtf8(61294);
  want.replace(want.find("%s"), 2, dir.File("DODIZO.INI"));
  for (const bool bySignal : {false, true}) {
    SCOPED_TRACE(bySignal ? "signal" : "close");
    host.messageBoxes.clear();
    if (bySignal)
      host.AtPoll(3).QuitSignal();
    else
      host.AtPoll(3).Quit();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run(), CZlkwApp::StartResult::Quit);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Settings that could not be saved do not turn a quit into a failed run.
    EXPECT_EQ(exitCode, 0);
    if (bySignal) {
      EXPECT_TRUE(host.messageBoxes.empty());
      EXPECT_NE(err.find(want), std::string::npos) << err;
    } else {
      ASSERT_EQ(host.messageBoxes.size(), 1u);
      EXPECT_EQ(host.messageBoxes[0].text, want);
      EXPECT_EQ(err.find(want), std::string::npos);
    }
  }
}

// A settings file whose replacement fails says why at exit: the disk is
// full, the folder is write-protected or gone; a low disk is told at start.
TEST_F(StartupTest, AFailedSettingsWriteNamesTheCause) {
  const struct {
    test::FileFault fault;
    int text;
  } cases[] = {
      {test::FileFault::kDiskFull, 61295},
      {test::FileFault::kReadOnly, 61296},
      {test::FileFault::kFolderGone, 61297},
      {test::FileFault::kIoError, 61294},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    host.messageBoxes.clear();
    // The object is passed to nothing: it acts on file calls by being alive, so each row makes a
    // new one.
    test::FaultyFiles files;
    game = [&] { files.fault = c.fault; };  // the folder was fine at start
    EXPECT_EQ(Run(), CZlkwApp::StartResult::GameEnded);
    std::string want = LoadResStringUtf8(c.text);
    want.replace(want.find("%s"), 2, dir.File("DODIZO.INI"));
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0].text, want);
    // A write that fails must not leave a partial file under the real name.
    EXPECT_FALSE(dir.Exists("DODIZO.INI"));
  }
}

TEST_F(StartupTest, ALowDiskIsToldAtStartAndTheGameGoesOn) {
  struct LowDisk : test::FaultyFiles {
    // Only the answer about free space changes; file calls work as usual, so the one message comes
    // from the start and the exit adds none.
    int64_t FreeBytes(const std::string&) override { return 4096; }
  } files;
  EXPECT_EQ(Run(), CZlkwApp::StartResult::GameEnded);
  EXPECT_EQ(gameRuns, 1);
  std::string want = LoadResStringUtf8(61299);
  // The message shows the folder with exactly one slash at its end, so one is added only where the
  // path lacks it.
  want.replace(want.find("%s"), 2, dir.path() + (dir.path().back() == '/' ? "" : "/"));
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_EQ(host.messageBoxes[0].text, want);
}

// The game speed dialog is an immediate command: it runs from the pump once
// the host's event processing has returned, and a quit while it waits leaves
// through the quit point like any other.
TEST_F(StartupTest, QuitDuringAnImmediateCommandsDialogLeavesThroughTheQuitPoint) {
  // shownInsideEvents starts as true, so the check below passes only if the dialog really ran and
  // found the host outside its event processing.
  bool shown = false, shownInsideEvents = true, after = false;
  host.gameSpeedDialog = [&](int) {
    shown = true;
    shownInsideEvents = host.insideProcessEvents;
    // The wait never ends, so the 5 is not returned and the speed written at exit is still the 3
    // set by the game.
    for (;;) WaitMilliseconds(50);  // the dialog's own wait
    return 5;
  };
  host.AtMs(100).Command(32860);
  // The command comes at 100 ms and the quit at 400 ms, when the dialog is already open.
  host.AtMs(400).Quit();
  game = [&] {
    Shell().gameSpeed = 3;
    for (;;) WaitMilliseconds(50);
    after = true;
  };
  EXPECT_EQ(Run(), CZlkwApp::StartResult::Quit);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(shownInsideEvents);
  EXPECT_FALSE(after);
  EXPECT_NE(Ini().find("GameSpeed=3"), std::string::npos);
  // The quit cuts the command short, so its queue and its running mark have to be cleared without
  // the command returning.
  EXPECT_TRUE(Shell().queuedCommands.empty());
  EXPECT_FALSE(Shell().runningCommand);
}

TEST_F(StartupTest, WorkAreasAreAllocatedWhileTheGameRunsAndFreedAtExit) {
  // The pointers are copied while the game runs. After Run they are only compared with null and
  // never followed, since the areas are freed by then.
  WorkAreaPointers seen;
  game = [&] { seen = WorkAreas(); };
  Run();
  EXPECT_NE(seen.sharedGameBlock, nullptr);
  EXPECT_NE(seen.largeWorkArea, nullptr);
  EXPECT_NE(seen.backingStoreArea, nullptr);
  EXPECT_NE(seen.startupWorkArea, nullptr);
  EXPECT_EQ(WorkAreas().sharedGameBlock, nullptr);
  EXPECT_EQ(WorkAreas().startupWorkArea, nullptr);
}

TEST_F(StartupTest, DisplayResourcesAreSetUp) {
  PageState* seen = nullptr;
  int offset = 0;
  uint32_t colour15 = 0;
  game = [&] {
    seen = &Pages();
    offset = Pages().paletteOffset;
    // Table entries are shifted by the palette offset: with an offset of 13, colour 15 is entry
    // 28, and it must be white.
    colour15 = Pages().colourTable[15 + offset];
  };
  Run();
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(offset, 13);
  EXPECT_EQ(colour15, 0xFFFFFFu);
}

}  // namespace
}  // namespace dz
