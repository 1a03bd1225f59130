// The music, sound effects and texts in the game folder: each opens in a
// third-party tool and keeps the byte format the game reads; the audio and
// text compiler refuses broken sources with file:line.
#include <gtest/gtest.h>

#include <SDL_mixer.h>
#include <unistd.h>

#include <sys/wait.h>

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/text_convert.h"
#include "screens/help_viewer.h"
#include "shell/menu_defs.h"
#include "shell/res_strings.h"

namespace {

namespace fs = std::filesystem;

// The environment variable wins over the path built in as a macro, so one binary can test another
// folder. Only an unset variable falls back; one set to an empty text is used as it is.
std::string GameDir() {
  const char* e = std::getenv("DZ_GAME_DIR");
  return e ? e : DZ_GAME_DIR;
}

std::string SourceDir() {
  const char* e = std::getenv("DZ_SOURCE_DIR");
  return e ? e : DZ_SOURCE_DIR;
}

struct Outcome {
  int status;
  std::string out;
};

// Runs a command line and collects what it prints. The redirect folds stderr into the output,
// which the callers need because some tools report there. Status is the exit code, or -1 when the
// pipe does not open or the command does not exit normally.
Outcome Shell(const std::string& cmd) {
  Outcome r{-1, ""};
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  // The pipe is drained to its end before pclose; a command with more output than the pipe holds
  // would otherwise block on writing.
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int s = pclose(p);
  r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return r;
}

// A file that does not open gives an empty string, not an error, so callers notice it through
// their checks of size or content.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Game(const std::string& name) { return GameDir() + "/" + name; }

// Python with the MIDI parser: the system interpreter, which has it.
const char* kPython = "/usr/bin/python3";

TEST(AvMusic, EveryTuneParsesWithItsLengthAndVoices) {
  struct Case {
    const char* file;
    double minSeconds, maxSeconds;
  };
  // Tune 1 sets the title wait; tunes 2 to 5 loop and last 1 to 3 minutes.
  const Case cases[] = {{"RQBGM1.MID", 45, 75},
                        {"RQBGM2.MID", 60, 180},
                        {"RQBGM3.MID", 60, 180},
                        {"RQBGM4.MID", 60, 180},
                        {"RQBGM5.MID", 60, 180}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(fs::exists(Game(c.file)));
    // A note_on with velocity 0 is a note off in MIDI, so it does not count as a voice. The parser
    // numbers channels from 0, which makes its channel 9 the percussion channel 10. The one
    // printed line holds six fields in the order the extraction below reads them.
    std::string script =
        "import mido,sys\n"
        "m=mido.MidiFile(sys.argv[1])\n"
        "ch=sorted(set(x.channel for t in m.tracks for x in t if x.type=='note_on' and x.velocity>0))\n"
        "tempo=any(x.type=='set_tempo' for t in m.tracks for x in t)\n"
        "progs=set(x.channel for t in m.tracks for x in t if x.type=='program_change')\n"
        "print(m.type, round(m.length,2), len(ch), 9 in ch, tempo, len(progs))\n";
    std::string py = fs::temp_directory_path() / ("dz_av_midi." + std::to_string(::getpid()) + ".py");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before the interpreter opens it.
    std::ofstream(py) << script;
    Outcome r = Shell(std::string(kPython) + " " + py + " " + Game(c.file));
    fs::remove(py);
    ASSERT_EQ(r.status, 0) << r.out;
    std::istringstream in(r.out);
    // Start values that fail the checks below if the line breaks off early. The two flags are read
    // as text because Python prints them as True or False.
    int type = -1, channels = 0, programs = 0;
    double seconds = 0;
    std::string drums, tempo;
    in >> type >> seconds >> channels >> drums >> tempo >> programs;
    // Formats 0 and 1 each hold one piece, in a single track or in tracks played together; format
    // 2 holds independent sequences.
    EXPECT_TRUE(type == 0 || type == 1);
    EXPECT_GE(seconds, c.minSeconds);
    EXPECT_LE(seconds, c.maxSeconds);
    EXPECT_GE(channels, 4) << "melody, harmony, bass and drums";
    EXPECT_EQ(drums, "True") << "percussion on channel 10";
    EXPECT_EQ(tempo, "True");
    EXPECT_GE(programs, 3) << "General MIDI instruments chosen";
  }
}

TEST(AvMusic, RenderedTuneIsAudible) {
#ifdef DZ_AV_RENDER
  const std::string sf = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  if (!fs::exists(sf)) FAIL() << "no General MIDI SoundFont (scripts/deps.sh installs timgm6mb-soundfont)";
  // A name of this process's own: test runs of other build folders may run at the same time.
  const std::string wav = fs::temp_directory_path() / ("dz_av_tune2." + std::to_string(::getpid()) + ".wav");
  Outcome r = Shell(std::string(DZ_AV_RENDER) + " " + sf + " " + Game("RQBGM2.MID") + " " + wav);
  ASSERT_EQ(r.status, 0) << r.out;
  // The -n output discards the audio and leaves only the statistics, which sox writes to stderr;
  // Shell's redirect is what brings them into stat.out.
  Outcome stat = Shell("sox " + wav + " -n stat");
  ASSERT_EQ(stat.status, 0) << stat.out;
  size_t at = stat.out.find("RMS     amplitude:");
  ASSERT_NE(at, std::string::npos) << stat.out;
  // The label is 18 characters long, its five blanks included, so the number starts after it; atof
  // skips the blanks before the digits.
  double rms = std::atof(stat.out.c_str() + at + 18);
  EXPECT_GT(rms, 0.005) << "the rendered tune is silent";
  fs::remove(wav);
#else
  FAIL() << "built without the MIDI renderer (needs libfluidsynth-dev)";
#endif
}

TEST(AvSounds, EveryEffectIsShortLoudMonoPcm) {
  for (const char* name : {"EXPL.WAV", "EXPL_A.WAV", "EXPL_M.WAV", "NEWS.WAV"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(Game(name)));
    std::string all;
    // Asks for sample rate, channels, bits and length in seconds, one option per call so that each
    // answer is a bare value. The extraction below relies on this order.
    for (const char* opt : {"-r", "-c", "-b", "-D"}) {
      Outcome info = Shell(std::string("soxi ") + opt + " " + Game(name));
      ASSERT_EQ(info.status, 0) << info.out;
      all += info.out + " ";
    }
    std::istringstream in(all);
    int rate = 0, channels = 0, bits = 0;
    double seconds = 0;
    in >> rate >> channels >> bits >> seconds;
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(bits, 16);
    EXPECT_GT(seconds, 0.2);
    EXPECT_LT(seconds, 3.0);
    Outcome stat = Shell("sox " + Game(name) + " -n stat");
    size_t at = stat.out.find("Maximum amplitude:");
    ASSERT_NE(at, std::string::npos) << stat.out;
    // Sox gives amplitudes as fractions of full scale, so the loudest sample has to pass 30
    // percent. The label searched for is again 18 characters long.
    EXPECT_GT(std::atof(stat.out.c_str() + at + 18), 0.3) << "not silent";
  }
}

// What the game's mixer sends to the output: samples at full scale, the
// loudest sample, and how many there were.
struct OutputMeter {
  // Atomic because the mixer calls Take from its audio thread while the test thread resets and
  // reads the counts.
  std::atomic<long> clipped{0}, samples{0};
  std::atomic<int> peak{0};
  void Reset() {
    clipped = 0;
    samples = 0;
    peak = 0;
  }
  // Post-mix callback: SDL_mixer hands back the pointer given at registration as self, which is
  // how a static function reaches its meter. The stream is read as signed 16-bit samples, so 4096
  // bytes count as 2048 samples, with every channel counted separately.
  static void Take(void* self, Uint8* stream, int bytes) {
    auto& m = *static_cast<OutputMeter*>(self);
    const auto* s = reinterpret_cast<const Sint16*>(stream);
    long clipped = 0;
    int peak = m.peak;
    for (int i = 0; i < bytes / 2; ++i) {
      // Widened to int before the sign is turned: -32768 becomes 32768, which does not fit in a
      // 16-bit sample.
      const int v = s[i];
      if (v >= 32767 || v <= -32768) ++clipped;
      peak = std::max(peak, v < 0 ? -v : v);
    }
    m.clipped += clipped;
    m.samples += bytes / 2;
    m.peak = peak;
  }
};

// Every shipped tune and sound effect, played through the game's own audio
// device (the SDL mixer with the game's sound font and output format),
// leaves headroom: no sample of the mixed output reaches full scale. The
// disk driver stands in for the sound card and runs as fast as it can.
TEST(AvMix, NoShippedTuneOrEffectClipsInTheGamesMixer) {
  // SDL reads these variables when it opens the audio output, so they are set before the device is
  // first asked for here. The last argument replaces values already in the environment, and the
  // delay of 0 removes the wait between buffers.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  dz::AudioDevice& device = dz::SystemAudioDevice();
  ASSERT_TRUE(device.CanPlay(dz::AudioStreamKind::Wave)) << "the mixer did not open";
  ASSERT_TRUE(device.CanPlay(dz::AudioStreamKind::Music))
      << "no MIDI playback (scripts/deps.sh installs timgm6mb-soundfont)";
  // Static so that it outlives the test body: a failed ASSERT in the loop returns before the
  // callback is removed, and the mixer would then write to a dead object.
  static OutputMeter meter;
  Mix_SetPostMix(&OutputMeter::Take, &meter);
  struct Item {
    const char* file;
    dz::AudioStreamKind kind;
  };
  const Item items[] = {{"RQBGM1.MID", dz::AudioStreamKind::Music}, {"RQBGM2.MID", dz::AudioStreamKind::Music},
                        {"RQBGM3.MID", dz::AudioStreamKind::Music}, {"RQBGM4.MID", dz::AudioStreamKind::Music},
                        {"RQBGM5.MID", dz::AudioStreamKind::Music}, {"EXPL.WAV", dz::AudioStreamKind::Wave},
                        {"EXPL_A.WAV", dz::AudioStreamKind::Wave},  {"EXPL_M.WAV", dz::AudioStreamKind::Wave},
                        {"NEWS.WAV", dz::AudioStreamKind::Wave}};
  for (const Item& item : items) {
    SCOPED_TRACE(item.file);
    const int id = device.Open(item.kind, Game(item.file));
    ASSERT_NE(id, 0);
    // Cleared between opening and playing, so the figures belong to this item and not to the one
    // before it.
    meter.Reset();
    device.Play(id, 0);
    bool ended = false;
    while (!ended) {
      // Notices for other ids or without success do not end the wait. Or-ing with the old value
      // keeps a hit when more notices follow in the same batch.
      for (const dz::AudioNotice& n : device.TakeNotices()) ended = ended || (n.device == id && n.successful);
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    device.Close(id);
    EXPECT_GT(meter.samples.load(), 0);
    EXPECT_EQ(meter.clipped.load(), 0) << "of " << meter.samples.load() << " samples; peak " << meter.peak.load();
    // 3000 of 32767 is about 9 percent of full scale, a floor that catches a tune or effect that
    // plays but is nearly silent.
    EXPECT_GT(meter.peak.load(), 3000) << "barely audible";
  }
  // Unhooks the meter so that sound played by later tests no longer reaches it.
  Mix_SetPostMix(nullptr, nullptr);
}

TEST(AvHelp, PagesOfFifteenShiftJisLinesThatFitTheWindow) {
  struct Case {
    const char* file;
    int pages;
  };
  for (const Case& c : {Case{"RQ_GAME.HLP", 9}, Case{"RQ_MENU.HLP", 8}}) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(fs::exists(Game(c.file)));
    Outcome conv = Shell("iconv -f CP932 -t UTF-8 " + Game(c.file) + " > /dev/null");
    EXPECT_EQ(conv.status, 0) << conv.out;
    const std::string text = Slurp(Game(c.file));
    // Split by the viewer's rule: a line ends at CR LF within 60 bytes.
    int lines = 0, nonEmpty = 0;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find("\r\n", at);
      ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
      // Leaves 58 bytes for text. This limit is separate from the column limit below: 25
      // full-width characters fill 50 columns with 50 bytes, and the 8 bytes left have room for
      // four colour switches, which take bytes but no columns.
      EXPECT_LE(end - at + 2, 60u) << "line " << lines + 1 << " and its CR LF fit the 60-byte read";
      int columns = 0;
      for (size_t i = at; i < end; ++i) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        ASSERT_NE(b, '\n') << "no bare LF";
        // Lead bytes of two-byte Shift-JIS characters. The second byte has to be skipped with
        // them, since it can have the value of '^' and would be taken for a colour switch.
        // Half-width katakana lie between the two ranges and count as one column.
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
          ++i;
          columns += 2;
        } else if (b == '^') {
          ++i;  // a colour switch takes no column
        } else {
          ++columns;
        }
      }
      EXPECT_LE(columns, 50) << "line " << lines + 1 << " is wider than the help window";
      nonEmpty += end > at;
      ++lines;
      at = end + 2;
    }
    // Pages have no marker in the file; they are simply runs of 15 lines, so 9 pages need exactly
    // 135 lines. One line too many or too few would shift every page after it.
    EXPECT_EQ(lines, 15 * c.pages);
    // Every page has text.
    for (int p = 0; p < c.pages; ++p) {
      size_t start = 0;
      // Walks over the line ends of the earlier pages: for the third page, p is 2 and 30 lines are
      // skipped. A CR LF right at the start would mean an empty first line.
      for (int skip = 0; skip < 15 * p; ++skip) start = text.find("\r\n", start) + 2;
      EXPECT_NE(text.compare(start, 2, "\r\n"), 0) << "page " << p + 1 << " starts with a heading";
    }
    // More than 8 filled lines per page on average, so the 9-page file needs at least 73 of its
    // 135 lines to hold text.
    EXPECT_GT(nonEmpty, 8 * c.pages);
  }
}

// The help's quoting convention: 「A→B→C」 names a menu of the menu bar
// and the items under it, 『…』 a name a screen shows (a string of the
// table, or a choice of the game-mode popup).

// A menu label as the help writes it: no access key, no trailing "...".
std::string PlainMenuLabel(std::string label) {
  // Removes four bytes, the whole of "(&F)", from a label such as "ファイル(&F)". This runs before
  // single '&' marks are erased, because the search depends on the '&' still being there.
  if (size_t k = label.find("(&"); k != std::string::npos) label.erase(k, 4);
  std::erase(label, '&');
  if (label.size() >= 3 && label.compare(label.size() - 3, 3, "...") == 0) label.resize(label.size() - 3);
  return label;
}

// Whether a path of 「…」 names a menu of the bar and items under it.
bool MenuPathExists(const std::string& path) {
  // Goes down one menu level per name, starting at the bar. Each name has to equal a whole plain
  // label of the current level, so the beginning of a longer label does not match.
  const std::vector<dz::MenuItemDef>* level = &dz::MainMenuDefinition();
  size_t at = 0;
  const std::string arrow = "→";
  for (;;) {
    const size_t end = path.find(arrow, at);
    const std::string name = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const dz::MenuItemDef* found = nullptr;
    for (const dz::MenuItemDef& d : *level)
      if (!d.separator && !d.labelJa.empty() && PlainMenuLabel(d.labelJa) == name) found = &d;
    if (!found) return false;
    // No arrow follows, so this was the last name. It may be an item with a submenu of its own; a
    // path need not go down to a final command.
    if (end == std::string::npos) return true;
    // The next name is looked up among the children of this item only. After a trailing arrow that
    // name is empty, and as items without a label are passed over, the path is refused.
    level = &found->submenu;
    at = end + arrow.size();
  }
}

// A screen name without its blanks (the title spaces its menu rows out).
std::string Unspaced(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ') continue;
    // The full-width blank is three bytes in UTF-8: two are skipped here and the third by the
    // loop's own increment.
    if (s.compare(i, 3, "　") == 0) {
      i += 2;
      continue;
    }
    out += s[i];
  }
  return out;
}

// Whether "Ctrl+" and key is the accelerator of an item of the menu bar.
bool AcceleratorExists(const std::vector<dz::MenuItemDef>& items, const std::string& accelerator) {
  // Searches depth first through all submenus. The stored text has to match exactly, so "Ctrl+3"
  // has to be written as the menu definition writes it.
  for (const dz::MenuItemDef& d : items)
    if (d.accelerator == accelerator || AcceleratorExists(d.submenu, accelerator)) return true;
  return false;
}

// Looks in the string table first, with blanks dropped on both sides so that a title row with
// spaced-out characters matches its plain name. The choices of the game-mode popup come second,
// compared without access key and dots.
bool ScreenNameExists(const std::string& name) {
  const dz::ResStringTable t = dz::JapaneseStringTable();
  for (int i = 0; i < t.count; ++i)
    if (Unspaced(t.entries[i].utf8) == Unspaced(name)) return true;
  for (const dz::MenuItemDef& d : dz::GameModePopupDefinition())
    if (PlainMenuLabel(d.labelJa) == name) return true;
  return false;
}

TEST(AvHelp, NamesOfTheOldMenusAreRefused) {
  struct Case {
    const char* path;
    bool exists;
  };
  // Tests the checker itself, so that the help test below cannot pass by accepting everything. The
  // refused paths cover names that are not on the bar, an item sought under a menu that lacks it,
  // and a trailing arrow; the accepted ones include a path that stops at an item with a submenu.
  for (const Case& c : {Case{"情報→NEWS→経過を見る", true}, Case{"表示→戦闘モード→簡易", true},
                        Case{"設定→BGM", true}, Case{"ファイル→LOAD", true}, Case{"軍管理→部隊編成→武装交換", true},
                        Case{"経過", false}, Case{"部隊", false}, Case{"オプション", false},
                        Case{"オプション→効果音", false}, Case{"表示→効果音", false}, Case{"情報→NEWS", true},
                        Case{"情報→NEWS→", false}, Case{"表示→SIZE→15 x 15", true}})
    EXPECT_EQ(MenuPathExists(c.path), c.exists) << c.path;
  EXPECT_TRUE(AcceleratorExists(dz::MainMenuDefinition(), "Ctrl+3"));
  EXPECT_FALSE(AcceleratorExists(dz::MainMenuDefinition(), "Ctrl+4"));
  EXPECT_TRUE(ScreenNameExists("ゲーム開始"));
  EXPECT_TRUE(ScreenNameExists("ネットワークゲーム送信側"));
  EXPECT_FALSE(ScreenNameExists("同盟を結ぶ"));
}

TEST(AvHelp, EveryQuotedMenuAndScreenNameIsOneTheGameHas) {
  for (const dz::HelpViewerSide* side : {&dz::kGameHelp, &dz::kMenuHelp}) {
    SCOPED_TRACE(side->fileName);
    // The viewer's own file name, found without regard to case as the game
    // finds it.
    std::string path;
    for (const fs::directory_entry& e : fs::directory_iterator(GameDir())) {
      std::string n = e.path().filename().string();
      // Only the directory entry is lowered, so the viewer's file name has to be lower case
      // already. The cast to unsigned char is needed because tolower is undefined for negative
      // values.
      for (char& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (n == side->fileName) path = e.path().string();
    }
    ASSERT_FALSE(path.empty()) << "no " << side->fileName << " in " << GameDir();
    const std::string text = Slurp(path);
    int menus = 0, screens = 0;
    // Pages count from 0 and lastPage is itself a page, hence the inclusive bound.
    for (int page = 0; page <= side->lastPage; ++page) {
      std::string lines[dz::kHelpPageLines];
      dz::HelpPageLines(reinterpret_cast<const uint8_t*>(text.data()), text.size(), page, lines);
      for (int l = 0; l < dz::kHelpPageLines; ++l) {
        std::string utf8;
        // The quote marks and menu names in this source are UTF-8, so the line is converted before
        // searching. A search in the raw Shift-JIS bytes could also match across the border of two
        // characters.
        ASSERT_TRUE(dz::ConvertText("UTF-8", "CP932", lines[l], &utf8)) << "page " << page + 1 << " line " << l + 1;
        SCOPED_TRACE("page " + std::to_string(page + 1) + ": " + utf8);
        struct Quote {
          const char* open;
          const char* close;
          bool menu;
        };
        for (const Quote q : {Quote{"「", "」", true}, Quote{"『", "』", false}}) {
          // Each quote opens and closes on its line; a close mark elsewhere
          // is a quote broken in two.
          size_t at = 0, closes = 0, quotes = 0;
          // Close marks are counted on their own because the loop below finds quotes by their open
          // mark only. A lone close mark makes closes larger than quotes.
          for (size_t i = utf8.find(q.close); i != std::string::npos; i = utf8.find(q.close, i + 1)) ++closes;
          while ((at = utf8.find(q.open, at)) != std::string::npos) {
            at += std::strlen(q.open);
            const size_t end = utf8.find(q.close, at);
            ASSERT_NE(end, std::string::npos) << "a quote closes on its own line";
            const std::string name = utf8.substr(at, end - at);
            ++quotes;
            if (q.menu) {
              EXPECT_TRUE(MenuPathExists(name)) << "「" << name << "」 is no menu path of the menu bar";
              ++menus;
            } else {
              EXPECT_TRUE(ScreenNameExists(name)) << "『" << name << "』 is shown by no screen";
              ++screens;
            }
            // Continues at the close mark, not after it; the next search is for an open mark, so
            // nothing is counted twice.
            at = end;
          }
          EXPECT_EQ(closes, quotes) << q.close << " without its " << q.open;
        }
        // A key the help names with Ctrl is a menu item's accelerator.
        for (size_t i = utf8.find("Ctrl+"); i != std::string::npos; i = utf8.find("Ctrl+", i + 1)) {
          // Starts behind the five characters of "Ctrl+" and takes the letters and digits that
          // follow. The bytes of a Japanese character are not alphanumeric in the C locale, so
          // "Ctrl+3で" gives "Ctrl+3".
          size_t end = i + 5;
          while (end < utf8.size() && std::isalnum(static_cast<unsigned char>(utf8[end]))) ++end;
          const std::string accelerator = utf8.substr(i, end - i);
          EXPECT_TRUE(AcceleratorExists(dz::MainMenuDefinition(), accelerator)) << accelerator << " is no accelerator";
        }
      }
    }
    // The pages name their menus by the convention, not in plain words.
    EXPECT_GE(menus, 8);
    // Only the menu help has to quote at least eight screen names; the game help may have none.
    EXPECT_GE(screens, side == &dz::kMenuHelp ? 8 : 0);
  }
}

TEST(AvTexts, CannedChatModemListPhoneBookAndMarkers) {
  const std::string chat = Slurp(Game("USR_CHAT.RQA"));
  // Sixteen fixed entries of 48 bytes, 16 * 48 = 768, with no header.
  ASSERT_EQ(chat.size(), 768u);
  for (int i = 0; i < 16; ++i) {
    std::string entry = chat.substr(48 * i, 48);
    EXPECT_NE(entry[0], '\0') << "entry " << i << " holds a message";
    const std::string tmp = fs::temp_directory_path() / ("dz_av_chat_entry." + std::to_string(::getpid()) + ".txt");
    // Only the text before the first zero byte is checked for valid CP932. Without a zero byte
    // find returns npos, and substr then takes all 48 bytes.
    std::ofstream(tmp, std::ios::binary) << entry.substr(0, entry.find('\0'));
    Outcome conv = Shell("iconv -f CP932 -t UTF-8 " + tmp);
    fs::remove(tmp);
    EXPECT_EQ(conv.status, 0) << "entry " << i;
  }

  const std::string modem = Slurp(Game("MODEM.RQA"));
  // One 48-byte header and at least one 224-byte entry. It has to be an ASSERT, because the header
  // bytes and the date are read by position right after it.
  ASSERT_GE(modem.size(), 48u + 224u);
  // Byte 47 gives the number of entries and fixes the file length: a count of 3 means 48 + 3 * 224
  // = 720 bytes. The cast keeps counts above 127 from turning negative.
  const int count = static_cast<unsigned char>(modem[47]);
  EXPECT_EQ(modem.size(), 48u + 224u * count);
  EXPECT_LE(static_cast<unsigned char>(modem[46]), count) << "protected entries are part of the list";
  // Looks at the shape only: ten characters, dashes at positions 4 and 7, and a digit in front.
  auto isDate = [](const std::string& d) {
    return d.size() == 10 && d[4] == '-' && d[7] == '-' && std::isdigit(static_cast<unsigned char>(d[0]));
  };
  EXPECT_TRUE(isDate(modem.substr(32, 10)));
  for (int n = 0; n < count; ++n) {
    const std::string e = modem.substr(48 + 224 * n, 224);
    EXPECT_NE(e[0], '\0') << "modem " << n << " has a name";
    EXPECT_EQ(e[47], '\0');
    // Five command fields of 32 bytes start at 48, each with a zero as its last byte. The fifth
    // ends at 48 + 4 * 32 + 31 = 207, directly before the capability flags.
    for (int c = 0; c < 5; ++c) EXPECT_EQ(e[48 + 32 * c + 31], '\0') << "command " << c << " is terminated";
    for (int k = 208; k < 214; ++k) EXPECT_TRUE(e[k] == '0' || e[k] == '1') << "capability " << k;
    EXPECT_EQ(e.substr(214), std::string(10, '\0'));
    // The flags at 208 to 212 are the speeds, and one of them has to be set; the sixth flag at 213
    // does not count as a speed.
    EXPECT_NE(e.substr(208, 5), "00000") << "modem " << n << " has a speed";
  }

  const std::string book = Slurp(Game("ADDRESS.RQA"));
  ASSERT_EQ(book.size(), 48u + 8u * 80u);
  EXPECT_TRUE(isDate(book.substr(32, 10)));
  // Each entry is 80 bytes: two 32-byte texts that end in a zero at 31 and 63, a '0' or '1' at 64,
  // a digit from 0 to 4 at 65, and 14 zero bytes as filler.
  for (int n = 0; n < 8; ++n) {
    const std::string e = book.substr(48 + 80 * n, 80);
    EXPECT_EQ(e[31], '\0');
    EXPECT_EQ(e[63], '\0');
    EXPECT_TRUE(e[64] == '0' || e[64] == '1');
    EXPECT_TRUE(e[65] >= '0' && e[65] <= '4');
    EXPECT_EQ(e.substr(66), std::string(14, '\0'));
  }

  // Compared in full, trailing blanks included: 23 characters and 7 blanks make the same 30 bytes
  // that the other two markers are checked for.
  EXPECT_EQ(Slurp(Game("RQUSER.DSK")), "TARNEVALDIS 4 USER DISK       ");
  for (const char* m : {"RQGAME.DSK", "RQDATA.DSK"}) EXPECT_EQ(Slurp(Game(m)).size(), 30u) << m;
}

// Broken sources: each case copies data/av, writes one file and expects the
// compiler to stop with the file and line of the fault.
TEST(AvCompiler, RefusesBrokenSourcesNamingFileAndLine) {
#ifndef DZ_CONTENT_AV
  FAIL() << "compiler path not known";
#else
  struct Case {
    const char* what;
    const char* file;
    std::string text;
    const char* where;   // expected "file:line" ending
    const char* reason;  // a word of the message
  };
  const Case cases[] = {
      {"help line too wide", "help/rq_game.txt",
       "@page\n短い行\nこの行は全角の文字が二十六個もあるので幅が足りません。\n", "rq_game.txt:3", "columns"},
      {"help character without a CP932 form", "help/rq_menu.txt", "@page\n\n絵文字😀は使えない\n",
       "rq_menu.txt:3", "CP932"},
      {"help page too long", "help/rq_game.txt",
       "@page\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n", "rq_game.txt:17", "15 lines"},
      {"help page count", "help/rq_menu.txt", "@page\n一枚だけ\n", "rq_menu.txt:1", "8 pages"},
      {"bad colour switch", "help/rq_game.txt", "@page\n色^Aは数字\n", "rq_game.txt:2", "colour digit"},
      {"bar line off the bar", "music/rqbgm2.txt",
       "tempo 120\npart A channel 1 program 1\n| c4/4 d4/4 e4/4 |\n", "rqbgm2.txt:3", "bar line"},
      {"parts of different lengths", "music/rqbgm3.txt",
       "tempo 90\npart A channel 1 program 1\nc4/1\npart B channel 2 program 33\nc2/1 c2/1\n", "rqbgm3.txt:4",
       "lasts"},
      {"unknown drum", "music/rqbgm4.txt", "tempo 90\npart D channel 10\n\nkick/4 gong/4 r/2\n", "rqbgm4.txt:4",
       "drum"},
      {"note without an octave", "music/rqbgm1.txt", "tempo 90\npart A channel 1 program 1\nc/4 r/2.\n",
       "rqbgm1.txt:3", "octave"},
      {"sound setting unknown", "sounds/expl.txt", "length 1\nnoise gain 1 colour red\n", "expl.txt:2", "unknown"},
      {"canned message too long", "chat/usr_chat.txt",
       "一\n二\n三\n四\n五\n六\n七\n八\n九\n十\n十一\n十二\n十三\n十四\n"
       "この定型伝言は全角で二十五文字あるので長すぎますよ。\n十六\n",
       "usr_chat.txt:15", "48 bytes"},
      {"modem without a speed", "modem/modems.txt", "date 2026-01-01\nentry\nname 試験\ninit1 ATZ\nmnp no\n",
       "modems.txt:2", "speeds"},
      {"bad phone book date", "modem/address.txt", "date 2026-13-01\n", "address.txt:1", "YYYY-MM-DD"},
  };
  const fs::path root = fs::temp_directory_path() / ("dz_av_broken." + std::to_string(::getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a fresh copy of the sources, so the fault of an earlier case cannot
    // be the one the compiler reports.
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(SourceDir() + "/data/av", root / "src", fs::copy_options::recursive);
    // Truncation replaces the whole source file with the broken text, and the temporary stream
    // closes it before the compiler runs.
    std::ofstream(root / "src" / c.file, std::ios::binary | std::ios::trunc) << c.text;
    Outcome r = Shell(std::string(DZ_CONTENT_AV) + " " + (root / "src").string() + " " + (root / "out").string());
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(std::string(c.where) + ":"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
  }
  fs::remove_all(root);
#endif
}

}  // namespace
