#include "shell/app.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/stage_trace.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/instance_lock.h"
#include "shell/file_access.h"
#include "shell/fonts.h"
#include "shell/link_iface.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/shell_parts.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/upcalls.h"
#include "shell/sound.h"
#include "shell/view.h"

namespace dz {

const char* const kRequiredFileTable[kRequiredFileCount] = {
    "BABES.BMP",    "BABES.IDX",    "RQBGM1.MID",   "RQBGM2.MID",   "RQBGM3.MID",   "RQBGM4.MID",
    "RQBGM5.MID",   "RQDATA.DSK",   "RQEND1.BMP",   "RQEND2.BMP",   "RQGAME.DSK",   "RQUSER.DSK",
    "RQ_GAME.HLP",  "RQ_MENU.HLP",  "EXPL.WAV",     "EXPL_A.WAV",   "EXPL_M.WAV",   "HEXDATA.BMP",
    "LANDTYPE.RQA", "LOGO.BMP",     "MAP01.RQA",    "MARK.RQA",     "MEGHEX.BMP",   "MEGHEX.IDX",
    "NEWS.WAV",     "OPENNING.BMP", "SHILET.BMP",   "SHILET.IDX",   "SHILETB.BMP",  "SHILETB.IDX",
    "SHILETF.BMP",  "SHILETF.IDX",  "UNIT.RQA",     "USR_CHAT.RQA",
};

namespace {

// Message texts of the string table with "%s" replaced.
std::string Format(int id, const std::string& arg) {
  std::string t = LoadResStringUtf8(id);
  size_t at = t.find("%s");
  if (at != std::string::npos) t.replace(at, 2, arg);
  return t;
}

// The settings file's write failed: the text naming the cause.
int SettingsWriteFailureText() {
  switch (LastWriteFault()) {
    case WriteFault::kDiskFull: return 61295;
    case WriteFault::kNotWritable: return 61296;
    case WriteFault::kFolderGone: return 61297;
    default: return 61294;
  }
}

// Below this much free space in the game folder the start warns: a save,
// a corps file or the settings may then not fit.
constexpr int64_t kLowSpaceWarningBytes = 1 << 20;

bool UdpSocketsWork() {
  int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return false;
  ::close(s);
  return true;
}

// The part of a that lies inside b (64-bit: saved sides may be anything).
int64_t OverlapArea(const HostRect& a, const HostRect& b) {
  int64_t w = int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
  int64_t h = int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

WorkAreaPointers& WorkAreas() { return ShellPart().workAreas; }

CZlkwApp* TheApp() { return GameStateExists() ? ShellPart().app : nullptr; }

CZlkwApp::CZlkwApp(Host& host, AppOptions options) : host_(host), options_(std::move(options)) {
  ShellPart().app = this;
  SetCurrentHost(&host_);
  host_.SetEventSink(&AppEventSink());
  ShellState& s = Shell();
  s.Reset();
  PageState& p = Pages();
  p.drawPageIndex = 0;
  p.shownPageIndex = 0;
  p.redrawRequested = false;
  FindProgramDirectory();
  s.gameSpeed = 10;
  s.active = false;
  ClearBusyState();
  s.busyLogic = false;
  s.perfFrequency = CurrentClock().PerfFrequency();
  s.stepDeadline = 0;
  DisarmLinkRestart();
  if (const char* lang = std::getenv("DODIZO_LANGUAGE")) SetStringLanguage(lang[0] == 'e' || lang[0] == 'E' ? 1 : 0);
  s.language = GetStringLanguage();
}

CZlkwApp::~CZlkwApp() {
  FreeWorkAreas();
  if (CurrentHost() == &host_) {
    host_.SetEventSink(nullptr);
    SetCurrentHost(nullptr);
  }
  if (ShellPart().app == this) ShellPart().app = nullptr;
}

void CZlkwApp::FindProgramDirectory() {
  std::string dir = options_.programDirectory;
  if (dir.empty()) {
    const char* env = std::getenv("DODIZO_GAME_DIR");
    dir = env && *env ? env : ExecutableDirectory();
  }
  dir = WithTrailingSlash(dir);
  ShellState& s = Shell();
  s.programDirectory = dir;
  s.gameDirectory = s.dataDirectory = s.saveDirectory = s.userDirectory = dir;
  iniPath_ = FindFileNoCase(dir + "DODIZO.INI");
}

bool CZlkwApp::SecondInstanceRunning(bool allowDouble) {
  if (!lock_) lock_ = std::make_unique<InstanceLock>(options_.lockPath);
  return lock_->OtherInstanceRunning(allowDouble);
}

bool CZlkwApp::CheckRequiredFiles() {
  const std::string& dir = Shell().dataDirectory;
  for (const char* name : kRequiredFileTable) {
    FileHandle h = FileOpen(dir + name, kFileRead);
    if (h == kInvalidFileHandle) {
      missingFile_ = name;
      host_.MessageBox(Format(61290, name), "", MessageIcon::None, false);
      return false;
    }
    FileClose(h);
  }
  return true;
}

bool CZlkwApp::CheckDisplayColours() {
  // No display of this platform has a hardware palette (the game's colours
  // reach the screen as true colours), so only a display with more than 256
  // colours (-1) can show them: 8-bit ones stay black.
  if (host_.DisplayColourCount() == -1) return true;
  host_.MessageBox(LoadResStringUtf8(61205), "", MessageIcon::Stop, false);
  return false;
}

bool CZlkwApp::AllocateWorkAreas() {
  WorkAreaPointers& w = WorkAreas();
  auto alloc = [this](size_t n) -> uint8_t* {
    void* p = options_.allocate ? options_.allocate(n) : std::calloc(1, n);
    return static_cast<uint8_t*>(p);
  };
  const std::pair<uint8_t**, size_t> areas[] = {
      {&w.sharedGameBlock, kSharedGameBlockSize},
      {&w.largeWorkArea, kLargeWorkAreaSize},
      {&w.backingStoreArea, kBackingStoreAreaSize},
      {&w.startupWorkArea, kStartupWorkAreaSize},
  };
  for (auto [ptr, size] : areas) {
    if (*ptr) continue;
    *ptr = alloc(size);
    if (!*ptr) return false;
  }
  return true;
}

void CZlkwApp::FreeWorkAreas() {
  WorkAreaPointers& w = WorkAreas();
  for (uint8_t** p : {&w.startupWorkArea, &w.backingStoreArea, &w.largeWorkArea, &w.sharedGameBlock}) {
    std::free(*p);
    *p = nullptr;
  }
}

void CZlkwApp::ReadEnvironSettings() {
  const IniFile& ini = SettingsProfile();
  ShellState& s = Shell();
  int speed = ini.GetInt("Environ", "GameSpeed", 1);
  s.gameSpeed = speed < 1 ? 1 : speed;  // above 10 is kept and acts as 10
  s.gameEnvG = static_cast<uint16_t>(ini.GetInt("Environ", "GameEnvG", 65535));
  s.gameEnvP = static_cast<uint16_t>(ini.GetInt("Environ", "GameEnvP", 65535));
  // Only the low byte is kept; a damaged value above the largest zoom (2)
  // would index past the per-zoom tables, so it is clamped.
  int zoom = ini.GetInt("Environ", "GameMapMode", 0) & 0xFF;
  s.gameMapMode = static_cast<uint16_t>(zoom > 2 ? 2 : zoom);
  s.gameDispNews = static_cast<uint16_t>(ini.GetInt("Environ", "GameDispNews", 0));
  ShellUp().SetNewsFilter(s.gameDispNews);
}

void CZlkwApp::PlaceWindow() {
  HostRect frame = host_.NaturalSizeFrame();
  int w = frame.width(), h = frame.height();
  HostRect scr = host_.ScreenRect();
  HostRect def;
  def.left = scr.left + (scr.width() - w) / 2;
  def.top = scr.top + (scr.height() - h) / 2;
  def.right = def.left + w;
  def.bottom = def.top + h;

  const IniFile& ini = SettingsProfile();
  HostRect r;
  r.left = ini.GetInt("Windows", "PlacementLeft", def.left);
  r.top = ini.GetInt("Windows", "PlacementTop", def.top);
  r.right = ini.GetInt("Windows", "PlacementRight", def.right);
  r.bottom = ini.GetInt("Windows", "PlacementBottom", def.bottom);

  // A saved rectangle that is inverted, absurdly large, or shows too little
  // of itself on every screen (a screen removed since, a close while
  // minimised) is replaced by the centred one.
  bool usable = r.width() > 0 && r.height() > 0 && r.width() <= 16 * 4096 && r.height() <= 16 * 4096;
  if (usable) {
    int64_t best = 0;
    for (const HostRect& screen : host_.AllScreenRects()) best = std::max(best, OverlapArea(r, screen));
    int64_t need = std::min(r.width(), 64) * std::min(r.height(), 32);
    usable = best >= need;
  }
  if (!usable) r = def;
  Shell().savedPlacement = r;
  host_.PlaceMainWindow(r);
}

void CZlkwApp::SetSavedPlacement(const HostRect& r) { Shell().savedPlacement = r; }

int CZlkwApp::InitInstance() {
  ShellState& s = Shell();
  s.settingsLocked = 0;
  auto fail = [&](StartResult why) {
    s.settingsLocked = 1;
    startResult_ = why;
    return 0;
  };

  // 1. Another copy running (unless a second one is allowed).
  int allowDouble = SettingsProfile().GetInt("Windows", "Double", 0);
  if (SecondInstanceRunning(allowDouble != 0)) {
    // No window and no box, as before; a player at a terminal reads why.
    std::fprintf(stderr, "%s\n", lock_->OtherCopyText().c_str());
    return fail(StartResult::SecondInstance);
  }

  // The game folder receives the settings, saves and corps files.
  if (!IsDirectory(s.programDirectory)) {
    host_.MessageBox(Format(61292, s.programDirectory), "", MessageIcon::Stop, false);
    return fail(StartResult::FolderMissing);
  }
  if (TestDirectoryWritable(s.programDirectory) != 0) {
    host_.MessageBox(Format(61291, s.programDirectory), "", MessageIcon::Stop, false);
    return fail(StartResult::FolderNotWritable);
  }
  // Replacements cut short by a kill leave their temporary files behind.
  RemoveStaleTempFiles(s.programDirectory);
  if (const int64_t free = CurrentFileSystem().FreeBytes(s.programDirectory); free >= 0 && free < kLowSpaceWarningBytes)
    host_.MessageBox(Format(61299, s.programDirectory), "", MessageIcon::Warning, false);

  // 2, 3. Required files and the display.
  if (!CheckRequiredFiles()) return fail(StartResult::MissingFile);
  if (!CheckDisplayColours()) return fail(StartResult::TooFewColours);

  // 4. Sockets for network games.
  s.networkAvailable = 1;
  bool sockets = options_.socketsAvailable ? options_.socketsAvailable() : UdpSocketsWork();
  if (!sockets) {
    host_.MessageBox(LoadResStringUtf8(104), "", MessageIcon::Information, false);
    s.networkAvailable = 0;
  }

  // 5, 6. The main window and its view.
  if (!host_.CreateMainWindow()) return fail(StartResult::WindowFailed);
  s.viewExists = true;
  TraceStage("window");
  // The view's services: its menu command handlers, and its sound player,
  // which also takes the activation changes (pause and resume) and the
  // completion notices.
  ShellUp().InstallViewServices();
  CreateSoundPlayer();

  // 7. Display resources.
  if (!CreateGamePalette() || !CreateDrawPages() || !CreateGameFonts())
    return fail(StartResult::DisplayResourcesFailed);
  // With pages and fonts the game's boxes can be drawn: the file routines'
  // messages go to them, and the map waits hit-test the click-zone table.
  ShellUp().InstallBoxServices();

  // 8. Settings.
  ReadEnvironSettings();

  // 9. From here a quit request anywhere ends the start-up.
  bool placementRead = false;
  QuitPointGuard quitPoint;
  try {
    // 10. Work areas and the window's place.
    if (!AllocateWorkAreas()) return fail(StartResult::WorkAreasFailed);
    PlaceWindow();
    placementRead = true;
    TraceStage("settings");
    // 11. The game.
    if (options_.runGame) options_.runGame();
    else ShellUp().RunGame();
    startResult_ = StartResult::GameEnded;
  } catch (const QuitException&) {
    startResult_ = StartResult::Quit;
    if (!placementRead) s.settingsLocked = 1;
  } catch (const LinkLostException&) {
    // Only thrown while a restart point is armed; one that escaped its
    // scene ends the game like the end of the scene loop.
    startResult_ = StartResult::GameEnded;
  }
  return 0;
}

void CZlkwApp::SaveSettingsAndRelease() {
  ShellState& s = Shell();
  // The link closes first and tells the partner that this side leaves. Its
  // wait for the acknowledgements runs the window's events, which reach
  // nothing of the game meanwhile: a further close, signal or command can
  // neither open a box nor run anything, so the bounded wait stays bounded.
  host_.SetEventSink(nullptr);
  Link().CloseAtExit();
  host_.SetEventSink(&AppEventSink());
  if (!s.settingsLocked) {
    // Only a record the start-up stage filled holds real display and
    // option bits; an unfilled one would overwrite the "use defaults" value.
    // A sound switch greyed for want of its device keeps the player's
    // choice: one start without a device must not silence the next ones.
    if (s.gameSettingsRecord && s.gameSettingsFilled) {
      s.gameEnvG = s.gameSettingsRecord[28];
      s.gameEnvP = OptionBitsToKeep(s.gameSettingsRecord[27], s.gameSettingsRecord[26], s.gameEnvP);
    }
    if (int zoom = ShellUp().CurrentZoomLevel(); zoom >= 0) s.gameMapMode = static_cast<uint16_t>(zoom);
    if (int filter = ShellUp().CurrentNewsFilter(); filter >= 0) s.gameDispNews = static_cast<uint16_t>(filter);
    // The profile read at start; a file refused for its size stays as it is.
    IniFile& ini = SettingsProfile();
    const bool readable = SettingsFileWritable();
    const bool refused = SettingsProfileResult() == IniLoadResult::TooLarge;
    ini.SetInt("Environ", "GameSpeed", s.gameSpeed);
    ini.SetInt("Environ", "GameEnvG", s.gameEnvG);
    ini.SetInt("Environ", "GameEnvP", s.gameEnvP);
    ini.SetInt("Environ", "GameMapMode", s.gameMapMode);
    ini.SetInt("Environ", "GameDispNews", s.gameDispNews);
    ini.SetInt("Windows", "PlacementLeft", s.savedPlacement.left);
    ini.SetInt("Windows", "PlacementTop", s.savedPlacement.top);
    ini.SetInt("Windows", "PlacementRight", s.savedPlacement.right);
    ini.SetInt("Windows", "PlacementBottom", s.savedPlacement.bottom);
    if (!refused && (!readable || !ini.Save(iniPath_))) {
      // Named by the file, not the folder (which start-up found writable),
      // with the cause. After a termination signal nobody may be there to
      // click a box: the line goes to the standard error and the program
      // ends.
      const std::string text = Format(readable ? SettingsWriteFailureText() : 61294, iniPath_);
      if (s.quitBySignal)
        std::fprintf(stderr, "dodizo: %s\n", text.c_str());
      else
        host_.MessageBox(text, "", MessageIcon::Warning, false);
    }
  }
  FreeWorkAreas();
  host_.ConfinePointer(nullptr);
}

int CZlkwApp::ExitInstance() {
  if (!exited_) {
    exited_ = true;
    SaveSettingsAndRelease();
    // The view goes: its player closes its streams, and later file
    // messages fall back to the host's box.
    DestroySoundPlayer();
    DeleteDrawPages();
    if (lock_) lock_->Release();
  }
  return ExitCode();
}

int CZlkwApp::ExitCode() const {
  switch (startResult_) {
    case StartResult::NotRun:
    case StartResult::Quit:
    case StartResult::GameEnded:
      return 0;
    default:
      return 1;  // the game did not start
  }
}

}  // namespace dz
