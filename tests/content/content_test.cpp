// The shipped content in the build's game folder: every file opens in a
// third-party tool of its kind, the compiler refuses broken sources with
// file and line, and the catalogues and maps load through the game's own
// loaders.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "corps/gamefile_load.h"
#include "corps/gamefile_tables.h"
#include "screen/picture.h"
#include "resources/command_icons.h"
#include "screen/text.h"
#include "world/tables.h"
#include "world/validate.h"
#include "world/weapons.h"
#include "world/world_state.h"
#include "support/scripted_services.h"

namespace fs = std::filesystem;

namespace {

// The environment variable wins over the build's macro of the same name; inside the quotes the
// preprocessor leaves the name alone, so getenv sees it as written. A variable that is set but
// empty counts as set, and the macro is not used then.
std::string GameDir() {
  const char* e = std::getenv("DZ_GAME_DIR");
  return e ? e : DZ_GAME_DIR;
}
std::string SourceDir() {
  const char* e = std::getenv("DZ_SOURCE_DIR");
  return e ? e : DZ_SOURCE_DIR;
}
// The compiler is looked for beside the game folder: /b/game gives /b/tools/content/dz_content. A
// trailing slash on the game folder would make parent_path strip only the slash and point one
// level too deep.
std::string Compiler() { return (fs::path(GameDir()).parent_path() / "tools" / "content" / "dz_content").string(); }

struct ShellResult {
  // The exit code, or -1 when the shell could not be started or did not exit normally.
  int status;
  std::string out;
};
ShellResult Shell(const std::string& cmd) {
  ShellResult r{-1, {}};
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  // The pipe is read to its end before pclose, so a command with much output neither blocks on a
  // full pipe nor loses its reader early.
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}
// Shell adds its own redirection after this one, so both streams are dropped and only the exit
// status decides.
bool HaveTool(const std::string& probe) { return Shell(probe + " >/dev/null").status == 0; }
std::string Python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// A file that cannot be opened gives an empty vector, not an error, so a caller must check the
// size before it indexes.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// Little-endian: bytes 76 00 00 00 (hex) give 118. The top byte is widened to unsigned first,
// because shifting a promoted int by 24 could run into its sign bit. There is no bounds check; o +
// 3 must lie inside the vector.
uint32_t U32(const std::vector<uint8_t>& v, size_t o) { return v[o] | v[o + 1] << 8 | v[o + 2] << 16 | uint32_t(v[o + 3]) << 24; }

const char* const kRequired[] = {
    "BABES.BMP",    "BABES.IDX",  "RQBGM1.MID",  "RQBGM2.MID",  "RQBGM3.MID",  "RQBGM4.MID",  "RQBGM5.MID",
    "RQDATA.DSK",   "RQEND1.BMP", "RQEND2.BMP",  "RQGAME.DSK",  "RQUSER.DSK",  "RQ_GAME.HLP", "RQ_MENU.HLP",
    "EXPL.WAV",     "EXPL_A.WAV", "EXPL_M.WAV",  "HEXDATA.BMP", "LANDTYPE.RQA", "LOGO.BMP",   "MAP01.RQA",
    "MARK.RQA",     "MEGHEX.BMP", "MEGHEX.IDX",  "NEWS.WAV",    "OPENNING.BMP", "SHILET.BMP", "SHILET.IDX",
    "SHILETB.BMP",  "SHILETB.IDX", "SHILETF.BMP", "SHILETF.IDX", "UNIT.RQA",   "USR_CHAT.RQA"};

TEST(ContentFiles, EveryRequiredFileIsThere) {
  // Adding or dropping a name in the list stops the build until this count is changed too.
  static_assert(sizeof(kRequired) / sizeof(kRequired[0]) == 34);
  for (const char* f : kRequired) EXPECT_TRUE(fs::exists(GameDir() + "/" + f)) << f;
  for (const char* f : {"MAP02.RQA", "MAP03.RQA", "MAP04.RQA", "MODEM.RQA", "ADDRESS.RQA", "CMDICON.BIN"})
    EXPECT_TRUE(fs::exists(GameDir() + "/" + f)) << f;
}

// Both unit panels and the floating palette show one set of icon labels:
// the game folder's icon file is the preparation panel's own table.
TEST(ContentFiles, CommandIconFileIsThePanelsOwnTable) {
  const std::vector<uint8_t> file = ReadAll(GameDir() + "/CMDICON.BIN");
  // The size has to be settled first: memcmp runs over file.size() bytes, so a longer file would
  // read past the table and a shorter one would pass on a matching start.
  ASSERT_EQ(file.size(), size_t(dz::kCommandIconCount) * 88);
  EXPECT_EQ(std::memcmp(file.data(), dz::CommandIconImages(), file.size()), 0);
}

struct BitmapCase {
  const char* name;
  int width, height;  // 0 height: any
};

TEST(ContentFiles, BitmapsAreFourBitAtTheirSizes) {
  // A missing tool fails the test instead of skipping it, so a machine without the tool cannot
  // report the content as checked.
  if (!HaveTool("identify -version")) FAIL() << "ImageMagick identify missing (scripts/deps.sh installs imagemagick)";
  const BitmapCase cases[] = {{"OPENNING.BMP", 640, 400}, {"LOGO.BMP", 640, 400},   {"RQEND1.BMP", 248, 200},
                              {"RQEND2.BMP", 248, 200},   {"HEXDATA.BMP", 640, 228}, {"SHILET.BMP", 640, 0},
                              {"SHILETF.BMP", 640, 0},    {"SHILETB.BMP", 640, 0},   {"BABES.BMP", 640, 0},
                              {"MEGHEX.BMP", 640, 0},     {"PALETTE.BMP", 840, 20},  {"TOOLBAR.BMP", 240, 15}};
  for (const auto& c : cases) {
    std::string path = GameDir() + "/" + c.name;
    ShellResult r = Shell("identify -format '%w %h %[type]' " + path);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.out;
    int w = 0, h = 0;
    std::istringstream(r.out) >> w >> h;
    EXPECT_EQ(w, c.width) << c.name;
    // The number identify prints is compared only where the case fixes a height; the width is
    // compared in every case.
    if (c.height) {
      EXPECT_EQ(h, c.height) << c.name;
    }
    std::vector<uint8_t> b = ReadAll(path);
    // A 14-byte file header, a 40-byte info header and 16 palette entries of 4 bytes make 118, the
    // earliest place pixels can start in this layout. The check also covers the header reads
    // below.
    ASSERT_GE(b.size(), 118u);
    EXPECT_EQ(b[28] | b[29] << 8, 4) << c.name << " is not 4 bits a pixel";
    EXPECT_EQ(U32(b, 10), 118u) << c.name << " pixel data offset";
  }
}

TEST(ContentFiles, SoundsArePcmWaves) {
  // The exit status of a command list is that of its last command, so "which soxi" decides here
  // and the result of the help call does not count.
  if (!HaveTool("soxi -h 2>&1 | head -1; which soxi")) FAIL() << "soxi missing (scripts/deps.sh installs sox)";
  for (const char* f : {"EXPL.WAV", "EXPL_A.WAV", "EXPL_M.WAV", "NEWS.WAV"}) {
    std::string path = GameDir() + "/" + f;
    // Only the first call's status is asserted. Error text from the channel or length call reads
    // as 0 through atoi and atof, which the range checks below turn down.
    ShellResult rr = Shell("soxi -r " + path), rc = Shell("soxi -c " + path), rd = Shell("soxi -D " + path),
                re = Shell("soxi -e " + path);
    ASSERT_EQ(rr.status, 0) << f << ": " << rr.out;
    int rate = std::atoi(rr.out.c_str()), channels = std::atoi(rc.out.c_str());
    double seconds = std::atof(rd.out.c_str());
    EXPECT_GE(rate, 8000) << f;
    EXPECT_LE(rate, 48000) << f;
    EXPECT_TRUE(channels == 1 || channels == 2) << f;
    EXPECT_NE(re.out.find("PCM"), std::string::npos) << f << ": " << re.out;
    EXPECT_GT(seconds, 0.3) << f;
    EXPECT_LT(seconds, 3.0) << f;
  }
}

TEST(ContentFiles, TunesParseAsMidi) {
  if (!HaveTool(Python() + " -c 'import mido'")) FAIL() << "python3 mido missing (scripts/deps.sh installs python3-mido)";
  for (int n = 1; n <= 5; ++n) {
    std::string f = GameDir() + "/RQBGM" + std::to_string(n) + ".MID";
    // The script prints the length in seconds and the number of note_on events over all tracks.
    // Events with velocity 0, which MIDI allows as note ends, are counted too, so the limit of 40
    // is on events and not on sounded notes.
    ShellResult r = Shell(Python() + " -c \"import mido; m = mido.MidiFile('" + f +
                  "'); print(m.length, sum(1 for t in m.tracks for e in t if e.type == 'note_on'))\"");
    ASSERT_EQ(r.status, 0) << f << ": " << r.out;
    double seconds = 0;
    int notes = 0;
    std::istringstream(r.out) >> seconds >> notes;
    EXPECT_GT(notes, 40) << f;
    if (n == 1) {
      EXPECT_GT(seconds, 45) << "the title tune runs about a minute";
      EXPECT_LT(seconds, 80);
    } else {
      EXPECT_GT(seconds, 10) << f;
    }
  }
}

TEST(ContentFiles, TextsAreShiftJisInPages) {
  if (!HaveTool("iconv --version")) FAIL() << "iconv missing";
  struct HelpCase {
    const char* name;
    int pages;
  };
  for (HelpCase h : {HelpCase{"RQ_GAME.HLP", 9}, HelpCase{"RQ_MENU.HLP", 8}}) {
    std::string path = GameDir() + "/" + h.name;
    // iconv ends with a nonzero status on a byte sequence that CP932 does not know, so the
    // conversion itself is the test and its result is thrown away.
    ShellResult r = Shell("iconv -f CP932 -t UTF-8 " + path + " > /dev/null");
    EXPECT_EQ(r.status, 0) << h.name << ": " << r.out;
    std::vector<uint8_t> b = ReadAll(path);
    int lines = 0;
    size_t start = 0;
    // Lines are measured in bytes, so a double-byte character counts as two and 50 bytes hold 25
    // of them. A Shift-JIS trail byte is never a carriage return, so the plain byte search cannot
    // split a character. Text after the last line end is not counted, which leaves the total short
    // if the final line is not closed.
    for (size_t i = 0; i + 1 < b.size(); ++i)
      if (b[i] == '\r' && b[i + 1] == '\n') {
        EXPECT_LE(i - start, 50u) << h.name << " line " << lines + 1;
        ++lines;
        start = i + 2;
      }
    // A page is 15 lines, so 9 pages need exactly 135 lines and 8 pages need 120; short pages must
    // be filled up with empty lines.
    EXPECT_EQ(lines, 15 * h.pages) << h.name;
  }
  std::vector<uint8_t> chat = ReadAll(GameDir() + "/USR_CHAT.RQA");
  // 16 records of 48 bytes. The loop below reads the first byte of each, up to offset 720, and
  // relies on this size.
  ASSERT_EQ(chat.size(), 768u);
  for (int i = 0; i < 16; ++i) EXPECT_NE(chat[48 * i], 0) << "canned message " << i;
  // Zero bytes are taken out before the conversion. The pipeline's status is that of iconv, its
  // last command.
  ShellResult r = Shell("tr -d '\\000' < " + GameDir() + "/USR_CHAT.RQA | iconv -f CP932 -t UTF-8 > /dev/null");
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* m : {"RQUSER.DSK", "RQGAME.DSK", "RQDATA.DSK"}) EXPECT_EQ(fs::file_size(GameDir() + "/" + m), 30u) << m;
  std::vector<uint8_t> user = ReadAll(GameDir() + "/RQUSER.DSK");
  // The blanks are part of the comparison: the 23 characters of text are padded to the 30 bytes
  // checked above.
  EXPECT_EQ(std::string(user.begin(), user.end()), "TARNEVALDIS 4 USER DISK       ");
  std::vector<uint8_t> modem = ReadAll(GameDir() + "/MODEM.RQA");
  ASSERT_GE(modem.size(), 48u);
  // Byte 47, the last of the 48-byte header, holds the number of 224-byte entries. With 3 entries
  // the file must be 48 + 672 = 720 bytes.
  EXPECT_EQ(modem.size(), 48u + 224u * modem[47]);
  EXPECT_EQ(fs::file_size(GameDir() + "/ADDRESS.RQA"), 48u + 8 * 80u);
}

// ------------------------------------------------------------ broken sources

struct BrokenCase {
  const char* what;
  const char* file;  // relative to data/
  // It must occur in the shipped source, so rewording that source means updating the case as well.
  const char* find;  // text replaced (first occurrence)
  const char* with;
  const char* expect;  // "file:" prefix of the message, the line follows
};

class BrokenSources : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenSources, CompilerRefusesWithFileAndLine) {
  if (!fs::exists(Compiler())) FAIL() << "content compiler not built: " << Compiler();
  const BrokenCase& c = GetParam();
  // The process id keeps test processes running side by side apart; rand alone would not, since it
  // is unseeded and gives every process the same sequence. Within one process rand separates the
  // cases.
  fs::path tmp = fs::temp_directory_path() / ("dz_content_" + std::to_string(::getpid()) + "_" + std::to_string(std::rand()));
  fs::create_directories(tmp);
  // The whole data folder is copied, so the one edit below is the only difference from the shipped
  // sources and the sources themselves stay untouched.
  fs::copy(SourceDir() + "/data", tmp / "data", fs::copy_options::recursive);
  fs::path target = tmp / "data" / c.file;
  std::ifstream in(target, std::ios::binary);
  // The extra parentheses round the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  size_t at = text.find(c.find);
  ASSERT_NE(at, std::string::npos) << c.what;
  text.replace(at, std::strlen(c.find), c.with);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the compiler reads it.
  std::ofstream(target, std::ios::binary | std::ios::trunc) << text;
  ShellResult r = Shell(Compiler() + " " + (tmp / "data").string() + " " + (tmp / "out").string());
  // Everything the checks need is already in r, so the folder goes before the first of them can
  // end the test.
  fs::remove_all(tmp);
  EXPECT_NE(r.status, 0) << c.what;
  std::string prefix = std::string(c.file) + ":";
  size_t p = r.out.find(prefix);
  ASSERT_NE(p, std::string::npos) << c.what << ": " << r.out;
  // The character right after the first "file:" must be a digit, as in "units.tsv:12". If the
  // output ends at the prefix, the index equals the string's length and yields a zero character,
  // which fails the check without reading outside the string.
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(r.out[p + prefix.size()]))) << r.out;
  // The expected wording may stand anywhere in the output; it is not tied to the place where the
  // prefix was found.
  EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.what << ": " << r.out;
}

// Each case makes one edit to otherwise unchanged data. In the first, for example, the member
// count of the selfdef row goes from 1 to 20, over the limit of 16 that the message must name.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenSources,
    ::testing::Values(
        BrokenCase{"a weapon with 20 members", "units.tsv", "selfdef\t1\t60", "selfdef\t20\t60", "at most 16 members"},
        BrokenCase{"a medium picture out of its set", "units.tsv", "55\t1\t1\t3", "55\t131\t1\t3", "medium picture"},
        BrokenCase{"an unknown armament", "units.tsv", "aam_s,gun_air", "aam_x,gun_air", "no armament"},
        BrokenCase{"a unit type without its icon", "unittypes.tsv", "fighter\t戦闘機", "nothing\t戦闘機", "no icon"},
        BrokenCase{"a map without a headquarters zone", "maps/map01.txt", "zones\n", "zones\n# x\n", "zones"},
        BrokenCase{"an unknown terrain character", "maps/map01.txt", "terrain\n", "terrain\n?", "terrain"},
        BrokenCase{"an armament name in full-width text", "armaments.tsv", "selfdef\tｼﾞｴｲｶｷ", "selfdef\t自衛火器",
                   "half-width kana"},
        BrokenCase{"a map name in full-width text", "maps/map01.txt", "name ﾄｳﾌﾞｾﾝｾﾝ", "name 東部戦線",
                   "half-width kana"}));

// ------------------------------------------------------------ the game's loaders

TEST(ContentLoads, CataloguesLoadThroughTheWorldTables) {
  auto w = std::make_unique<dz::WorldState>();
  // The loaders below are handed only the world state, so the folder has to be set before the
  // first call.
  w->dataDirectory = GameDir();
  ASSERT_EQ(dz::LoadMapGraphicsData(*w), 0);
  int count = dz::ProbeWeaponCatalogue(*w);
  ASSERT_GE(count, 384);
  std::vector<uint8_t> mark = ReadAll(GameDir() + "/MARK.RQA");
  dz::UnitTypeTable types{};
  // The file is copied over the table byte for byte, so its size must equal the struct's exactly.
  ASSERT_EQ(mark.size(), sizeof types);
  std::memcpy(&types, mark.data(), sizeof types);
  int bad = -1;
  EXPECT_EQ(dz::ValidateUnitTypeTable(types, &bad), dz::RecordFault::None) << "type " << bad;
  EXPECT_EQ(types.rows[dz::kHeadquartersType].classLetter, 'D');
  EXPECT_EQ(types.rows[dz::kHeadquartersType].secondLetter, 'Q');
  std::vector<uint8_t> unit = ReadAll(GameDir() + "/UNIT.RQA");
  int weapons = 0;
  // Record 0 is the header, so weapons start at 1, and only complete 256-byte records are visited:
  // a file of 98560 bytes holds 385 records and gives ids 1 to 384.
  for (int id = 1; id * 256 + 256 <= static_cast<int>(unit.size()); ++id) {
    dz::WeaponRecord r{};
    // A record whose first byte is zero is an empty slot; it is neither checked nor counted.
    if (unit[id * 256] == 0) continue;
    ASSERT_EQ(dz::PeekWeaponRecord(*w, id, r), 0) << id;
    EXPECT_EQ(dz::ValidateWeaponRecord(r, static_cast<uint16_t>(count)), dz::RecordFault::None) << "weapon " << id;
    EXPECT_GE(r.members, 1) << id;
    EXPECT_LE(r.members, 16) << id;
    // Only the headquarters may be free: a corps can always buy one.
    if (r.typeIndex != dz::kHeadquartersType) {
      EXPECT_NE(r.price.get(), 0) << id;
    }
    EXPECT_NE(types.rows[r.typeIndex].classLetter, '-') << id;
    ++weapons;
  }
  EXPECT_GT(weapons, 90);
  // Byte 32 of a weapon record is the row of its unit type. For weapon 380 that is offset 97280 +
  // 32 = 97312.
  for (int id = 380; id <= 384; ++id) EXPECT_EQ(types.rows[unit[id * 256 + 32]].classLetter, 'm') << id;
  // The header record: availability bytes 0 or 1.
  for (int k = 0; k < 16; ++k) EXPECT_LE(unit[224 + k], 1) << k;
}

// The unit panels draw weapon slot names byte by byte in the small font: a
// name written in Shift-JIS double-byte characters comes out as scattered
// kana there.
TEST(ContentLoads, WeaponSlotNamesDrawInTheSmallFont) {
  std::vector<uint8_t> unit = ReadAll(GameDir() + "/UNIT.RQA");
  ASSERT_GT(unit.size(), 512u);
  for (size_t id = 1; id * 256 + 256 <= unit.size(); ++id) {
    if (unit[id * 256] == 0) continue;
    for (int k = 0; k < 5; ++k) {
      // Five names of 8 bytes lie side by side from offset 41, so slot 4 starts at 73.
      const uint8_t* name = &unit[id * 256 + 41 + 8 * k];
      // A name shorter than 8 bytes ends at a zero byte; one that fills its slot has no
      // terminator, so the length limit is needed as well.
      for (int i = 0; i < 8 && name[i]; ++i)
        EXPECT_NE(dz::SmallFontGlyph(name[i]), nullptr)
            << "weapon " << id << " slot " << k << " byte " << i << " = " << int(name[i]);
    }
  }
}

// Every picture number the rules ask for is in its set and fits its bitmap.
TEST(ContentLoads, EveryReferencedPictureIsInItsSet) {
  std::map<std::string, std::vector<uint8_t>> bitmaps;  // each set's bitmap, read once
  // Tells whether picture n of a set has an index record and whether that record fits the bitmap's
  // pixel data. Picture numbers count from 1 while index records count from 0, hence n - 1.
  auto has = [&](const std::string& set, int n) {
    std::ifstream idx(GameDir() + "/" + set + ".IDX", std::ios::binary);
    dz::PictureIndexRecord r{};
    if (dz::FindPictureIndexRecord(idx, n - 1, r) != 0) return false;
    auto [it, fresh] = bitmaps.try_emplace(set);
    if (fresh) it->second = ReadAll(GameDir() + "/" + set + ".BMP");
    const std::vector<uint8_t>& bmp = it->second;
    // The size test comes first because it guards both the header read and the subtraction. The
    // fit is judged against the bytes after the headers: a file of 1118 bytes with its pixels at
    // 118 offers 1000.
    return bmp.size() > 118 && dz::PictureRecordFits(r, static_cast<uint32_t>(bmp.size() - U32(bmp, 10)));
  };
  for (int n = 1; n <= 30; ++n) EXPECT_TRUE(has("BABES", n)) << "portrait " << n;
  for (int n = 31; n <= 40; ++n) EXPECT_TRUE(has("SHILET", n)) << "portrait " << n;
  // Frames 1 to 90 are pictures 100 to 189 of the set.
  for (int f = 1; f <= 90; ++f) EXPECT_TRUE(has("SHILET", f + 99)) << "explosion frame " << f;
  for (int n = 1; n <= 147; ++n) EXPECT_TRUE(has("MEGHEX", n)) << "close-up " << n;
  std::vector<uint8_t> unit = ReadAll(GameDir() + "/UNIT.RQA");
  std::vector<uint8_t> mark = ReadAll(GameDir() + "/MARK.RQA");
  for (size_t id = 1; (id + 1) * 256 <= unit.size(); ++id) {
    const uint8_t* w = unit.data() + id * 256;
    if (w[0] == 0) continue;
    // The large number is two bytes, low byte first, and the medium number is one byte, both in
    // the weapon's record. The small number belongs to the unit type: byte 35 of its 64-byte row,
    // so type 3 is read at 3 * 64 + 35 = 227.
    int large = w[34] | w[35] << 8, medium = w[33], small = mark[64 * w[32] + 35];
    for (const char* set : {"SHILETF", "SHILETB"}) {
      // Large pictures are stored from an offset of 149 and medium ones from 19, while small
      // numbers are used as they are. Medium 130 is thus picture 149, and medium 131 would land on
      // 150, the number of large 1.
      EXPECT_TRUE(has(set, large + 149)) << set << " weapon " << id;
      EXPECT_TRUE(has(set, medium + 19)) << set << " weapon " << id;
      EXPECT_TRUE(has(set, small)) << set << " weapon " << id;
    }
  }
}

TEST(ContentLoads, MapsLoadThroughTheGameFileReader) {
  std::vector<uint8_t> mark = ReadAll(GameDir() + "/MARK.RQA");
  std::vector<uint8_t> unit = ReadAll(GameDir() + "/UNIT.RQA");
  dz::UnitTypeTable types{};
  ASSERT_EQ(mark.size(), sizeof types);
  std::memcpy(&types, mark.data(), sizeof types);
  for (int n = 1; n <= 4; ++n) {
    auto live = std::make_unique<dz::GameFileStorage>();
    dz::GameFileContext ctx;
    ctx.live = live->Bind();
    dz::test::ScriptedFileServices services;
    ctx.services = &services;
    ctx.unitTypes = &types;
    // One record less than the file holds, because record 0 is the header.
    const uint16_t weaponCount = static_cast<uint16_t>(unit.size() / 256 - 1);  // the catalogue size
    // The context keeps pointers to this local, the services and the type table, so all of them
    // must outlive the load call below.
    ctx.weaponCount = &weaponCount;
    std::vector<int> messages;
    // Message and stop box ids go into one list, so a map that loads with result 0 but still
    // raises a notice fails the test.
    services.showMessage = [&](int id) { messages.push_back(id); };
    services.showStopBox = [&](int id, int) { messages.push_back(id); };
    services.loadWeapon = [&](int id, dz::WeaponRecord& out) {
      // The lower bound is tested first, so id is positive when it is converted to an unsigned
      // size; it also keeps the header record from being handed out as a weapon.
      if (id < 1 || static_cast<size_t>(id + 1) * 256 > unit.size()) return false;
      std::memcpy(&out, unit.data() + id * 256, 256);
      return true;
    };
    // A fixed random number and clock make each load repeatable from run to run.
    services.random = []() { return 3; };
    services.localTime = [](uint8_t out[6]) { std::memset(out, 1, 6); };
    std::vector<uint8_t> file = ReadAll(GameDir() + "/MAP0" + std::to_string(n) + ".RQA");
    ASSERT_EQ(dz::ReadMapOrGameFile(ctx, file.data(), file.size()), 0) << "map " << n;
    EXPECT_TRUE(messages.empty()) << "map " << n;
  }
}

}  // namespace
