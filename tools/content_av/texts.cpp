// The game's texts: the two help files, the canned chat messages, the modem
// list, the phone book and the disk marker files.
#include <cstring>

#include "av.h"

namespace dz::av {

namespace {

// --- help ------------------------------------------------------------------
//
// A help source (data/av/help/NAME.txt, UTF-8): "@page" starts a page (words
// after it are a note for the writer), "@#" starts a comment line, every
// other line is one line of the page as shown; "^0" to "^9" switch the colour
// for the rest of the line. A page shows 15 lines; the viewer's text area is
// 50 columns wide and reads a line of at most 60 bytes with its CR LF, so a
// line holds at most 58 bytes.

constexpr int kHelpLines = 15;
constexpr int kHelpColumns = 50;
constexpr size_t kHelpBytes = 58;

// The bytes 0xA1 to 0xDF between the two ranges are half-width katakana: single bytes that take
// one column, so they must not count as the start of a pair.
bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Checks one converted line and gives its width in columns.
int HelpLineColumns(const std::string& sjis, const std::string& file, int line) {
  // Width and byte length differ because a colour switch takes two bytes and no column: "^1AB" is
  // 4 bytes long and 2 columns wide.
  int columns = 0;
  for (size_t i = 0; i < sjis.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(sjis[i]);
    if (IsLead(c)) {
      // The trail byte is skipped unread, since in Shift-JIS it can have the value of '^' (0x5E)
      // and would otherwise be taken for a colour switch.
      ++i;
      columns += 2;
    } else if (c == '^') {
      if (i + 1 >= sjis.size() || sjis[i + 1] < '0' || sjis[i + 1] > '9')
        throw SourceError(file, line, "a '^' must be followed by a colour digit 0 to 9");
      // The digit must have at least one byte after it: in "A^1" the '^' stands at index 1, and 1
      // + 2 reaches the size of 3.
      if (i + 2 >= sjis.size()) throw SourceError(file, line, "a colour switch at the end of a line shows nothing");
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      throw SourceError(file, line, "control character in a help line");
    } else {
      columns += 1;
    }
  }
  return columns;
}

// Turns a help source into plain Shift-JIS text of exactly pages * 15 lines. Each line is checked
// as it is read, so an error names its source line; the number of pages can only be checked after
// the last line.
std::string CompileHelp(const std::string& path, int pages) {
  std::vector<std::vector<std::string>> book;
  int lastPageLine = 1;
  for (const Line& l : ReadLines(path)) {
    std::string text = l.text;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    // Comments are dropped before the test for unknown '@' directives and before the test for text
    // ahead of the first page, so they may stand anywhere.
    if (text.rfind("@#", 0) == 0) continue;
    if (text.rfind("@page", 0) == 0) {
      book.emplace_back();
      lastPageLine = l.number;
      continue;
    }
    if (!text.empty() && text[0] == '@') throw SourceError(path, l.number, "unknown directive \"" + text + "\"");
    if (book.empty()) {
      // Blank lines are ignored only ahead of the first page; within a page each one is a line of
      // the page and counts towards the 15.
      if (text.empty()) continue;
      throw SourceError(path, l.number, "text before the first @page");
    }
    if (text.find('\t') != std::string::npos) throw SourceError(path, l.number, "a tab in a help line; use blanks");
    // The limits below apply to the converted text, as UTF-8 lengths differ: a kana takes 3 bytes
    // there but 2 in Shift-JIS.
    std::string sjis = ToCp932(text, path, l.number);
    // Both limits are needed. A line of 25 full-width characters fills the 50 columns with 50
    // bytes, which leaves 8 bytes, enough for four colour switches; a fifth would break this limit
    // although the width stays the same.
    if (sjis.size() > kHelpBytes)
      throw SourceError(path, l.number,
                        "the line is " + std::to_string(sjis.size()) + " bytes in Shift-JIS, at most " +
                            std::to_string(kHelpBytes) + " fit");
    int columns = HelpLineColumns(sjis, path, l.number);
    if (columns > kHelpColumns)
      throw SourceError(path, l.number,
                        "the line is " + std::to_string(columns) + " columns wide, the help window shows " +
                            std::to_string(kHelpColumns));
    book.back().push_back(sjis);
    if (book.back().size() > static_cast<size_t>(kHelpLines))
      throw SourceError(path, l.number, "a help page holds at most 15 lines");
  }
  if (static_cast<int>(book.size()) != pages)
    throw SourceError(path, lastPageLine,
                      "the viewer turns " + std::to_string(pages) + " pages, the source has " +
                          std::to_string(book.size()));
  std::string out;
  for (auto& page : book) {
    page.resize(kHelpLines);
    for (const std::string& s : page) out += s + "\r\n";
  }
  return out;
}

// --- small record files -------------------------------------------------------

// Key-value blocks: "entry" starts a block, then "KEY VALUE..." lines.
struct Block {
  int line = 0;
  // Each value keeps its own source line so that a later check can point at the setting and not
  // just at the entry.
  std::vector<std::pair<std::string, std::pair<std::string, int>>> fields;  // key, (value, line)
  // Gives null when the key was not written at all; a key written without a value, or with "-",
  // gives an empty string instead. The pointer goes into fields and holds only until that vector
  // changes.
  const std::pair<std::string, int>* Find(const std::string& k) const {
    for (auto& f : fields)
      if (f.first == k) return &f.second;
    return nullptr;
  }
};

// Splits a source into its entries without judging the keys; the callers check those. The date
// belongs to the whole file, so it is handed back separately and may stand before, between or
// inside entries. With a null date pointer, "date" is an ordinary key; otherwise dateLine must be
// valid too.
std::vector<Block> ReadBlocks(const std::string& path, std::string* date, int* dateLine) {
  std::vector<Block> blocks;
  for (const Line& l : ReadLines(path)) {
    std::string t = Trim(l.text);
    if (t.empty() || t[0] == '#') continue;
    size_t sp = t.find_first_of(" \t");
    std::string key = t.substr(0, sp);
    std::string value = sp == std::string::npos ? "" : Trim(t.substr(sp));
    if (key == "date" && date) {
      *date = value;
      *dateLine = l.number;
      continue;
    }
    if (key == "entry") {
      blocks.push_back({l.number, {}});
      continue;
    }
    if (blocks.empty()) throw SourceError(path, l.number, "\"" + key + "\" before the first entry");
    if (blocks.back().Find(key)) throw SourceError(path, l.number, "\"" + key + "\" given twice in one entry");
    // "-" is stored as an empty value, which still counts as given when the same key is repeated.
    blocks.back().fields.push_back({key, {value == "-" ? "" : value, l.number}});
  }
  return blocks;
}

// Copies without a terminator and leaves the rest of the field as it was, so callers start from a
// zero-filled string. Longer input is cut silently, which is why they check lengths first, and at
// + size must lie within the file.
void PutField(std::string& file, size_t at, size_t size, const std::string& bytes) {
  std::memcpy(file.data() + at, bytes.data(), std::min(size, bytes.size()));
}

// An ASCII command or number: printable characters, at most max of them.
std::string Ascii(const std::string& s, size_t max, const std::string& file, int line, const char* what) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7E) throw SourceError(file, line, std::string(what) + " holds only ASCII characters");
  if (s.size() > max)
    throw SourceError(file, line, std::string(what) + " holds at most " + std::to_string(max) + " characters");
  return s;
}

std::string CheckedDate(const std::string& date, const std::string& file, int line) {
  bool ok = date.size() == 10 && date[4] == '-' && date[7] == '-';
  // The loop ends at the first wrong character, and only a text with digits in all the number
  // places reaches the conversion below, so std::stoi cannot throw.
  for (size_t i = 0; ok && i < 10; ++i)
    if (i != 4 && i != 7 && (date[i] < '0' || date[i] > '9')) ok = false;
  if (ok) {
    int month = std::stoi(date.substr(5, 2)), day = std::stoi(date.substr(8, 2));
    ok = month >= 1 && month <= 12 && day >= 1 && day <= 31;
  }
  if (!ok) throw SourceError(file, line, "the date is written YYYY-MM-DD, not \"" + date + "\"");
  return date;
}

// A missing setting is an error reported at the entry's line, a wrong value at the setting's own
// line. Callers for which the setting is optional test the pointer before they call.
bool YesNo(const std::pair<std::string, int>* f, const std::string& file, int line, const char* what) {
  if (!f) throw SourceError(file, line, std::string("the entry needs \"") + what + " yes\" or \"" + what + " no\"");
  if (f->first != "yes" && f->first != "no")
    throw SourceError(file, f->second, std::string(what) + " is yes or no, not \"" + f->first + "\"");
  return f->first == "yes";
}

// The position in this table is what the output files store, as a flag's place in the modem list
// and as a digit in the phone book, so the order is part of both formats.
constexpr int kSpeeds[5] = {300, 1200, 2400, 4800, 9600};

int SpeedIndex(const std::string& s, const std::string& file, int line) {
  for (int i = 0; i < 5; ++i)
    if (s == std::to_string(kSpeeds[i])) return i;
  throw SourceError(file, line, "a line speed is 300, 1200, 2400, 4800 or 9600, not \"" + s + "\"");
}

// Writes a 48-byte header and one 224-byte record for each modem, so three modems give 48 + 3 *
// 224 = 720 bytes. The header holds the date at 32, the number of protected modems at 46 and the
// number of all modems at 47.
std::string CompileModems(const std::string& path) {
  std::string date;
  int dateLine = 0;
  std::vector<Block> blocks = ReadBlocks(path, &date, &dateLine);
  if (date.empty()) throw SourceError(path, 1, "the modem list needs its date (date YYYY-MM-DD)");
  if (blocks.empty()) throw SourceError(path, dateLine, "the modem list has no entries");
  // The count goes into a single header byte. Index 255 is the 256th entry, the first one too
  // many.
  if (blocks.size() > 255) throw SourceError(path, blocks[255].line, "at most 255 modems");
  std::string file(48, '\0');
  PutField(file, 32, 10, CheckedDate(date, path, dateLine));
  int protectedCount = 0;
  bool unprotectedSeen = false;
  for (const Block& b : blocks) {
    std::string e(224, '\0');
    for (auto& f : b.fields) {
      static const char* known[] = {"name", "init1", "init2", "init3", "mnp-on", "mnp-off", "speeds", "mnp", "protected"};
      bool ok = false;
      for (const char* k : known) ok |= f.first == k;
      if (!ok) throw SourceError(path, f.second.second, "unknown modem setting \"" + f.first + "\"");
    }
    auto name = b.Find("name");
    if (!name || name->first.empty()) throw SourceError(path, b.line, "a modem needs its name");
    std::string sjis = ToCp932(name->first, path, name->second);
    if (sjis.size() > 46) throw SourceError(path, name->second, "a modem name holds at most 46 bytes");
    PutField(e, 0, 48, sjis);
    static const char* commands[] = {"init1", "init2", "init3", "mnp-on", "mnp-off"};
    bool anyInit = false;
    // The commands fill five 32-byte fields at 48, 80, 112, 144 and 176, ending at 208 where the
    // capability flags begin. The limit of 31 characters leaves a zero byte after each. Only the
    // first three count as initialisation commands.
    for (int i = 0; i < 5; ++i) {
      auto c = b.Find(commands[i]);
      std::string v = c ? Ascii(c->first, 31, path, c->second, "a modem command") : "";
      if (i < 3 && !v.empty()) anyInit = true;
      PutField(e, 48 + 32 * i, 32, v);
    }
    if (!anyInit) throw SourceError(path, b.line, "a modem needs at least one initialisation command");
    auto speeds = b.Find("speeds");
    if (!speeds || speeds->first.empty()) throw SourceError(path, b.line, "a modem needs its speeds");
    // Six ASCII flags: one for each speed in table order, then MNP. Speeds "1200 2400" with "mnp
    // yes" give "011001".
    std::string caps = "000000";
    for (const std::string& s : Words(speeds->first)) caps[SpeedIndex(s, path, speeds->second)] = '1';
    bool mnp = YesNo(b.Find("mnp"), path, b.line, "mnp");
    caps[5] = mnp ? '1' : '0';
    // An empty command, also one written as "-", counts as missing here. Without MNP both commands
    // may be left out, but any that are given are still written.
    if (mnp && (!b.Find("mnp-on") || !b.Find("mnp-off") || b.Find("mnp-on")->first.empty() ||
                b.Find("mnp-off")->first.empty()))
      throw SourceError(path, b.line, "a modem with MNP needs its mnp-on and mnp-off commands");
    PutField(e, 208, 6, caps);
    auto prot = b.Find("protected");
    bool isProtected = prot && YesNo(prot, path, b.line, "protected");
    // The header stores only how many modems are protected, not which ones, so they have to be the
    // first entries of the list.
    if (isProtected && unprotectedSeen)
      throw SourceError(path, b.line, "protected modems stand at the top of the list");
    if (isProtected) ++protectedCount;
    else unprotectedSeen = true;
    file += e;
  }
  file[46] = static_cast<char>(protectedCount);
  file[47] = static_cast<char>(blocks.size());
  return file;
}

// Writes the same kind of 48-byte header, then eight 80-byte records, 688 bytes in all. A record
// holds the name at 0, the number at 32, the MNP flag at 64 and the speed digit at 65; the rest
// stays zero.
std::string CompileAddressBook(const std::string& path) {
  std::string date;
  int dateLine = 0;
  std::vector<Block> blocks = ReadBlocks(path, &date, &dateLine);
  if (date.empty()) throw SourceError(path, 1, "the phone book needs its date (date YYYY-MM-DD)");
  CheckedDate(date, path, dateLine);
  // With too many entries the error points at the ninth, with too few at the date line.
  if (blocks.size() != 8) throw SourceError(path, blocks.size() > 8 ? blocks[8].line : dateLine,
                                            "the phone book has exactly 8 entries, the source " +
                                                std::to_string(blocks.size()));
  std::string file(48 + 8 * 80, '\0');
  PutField(file, 32, 10, CheckedDate(date, path, dateLine));
  file[47] = 8;
  for (int n = 0; n < 8; ++n) {
    const Block& b = blocks[n];
    const size_t at = 48 + 80 * static_cast<size_t>(n);
    for (auto& f : b.fields)
      if (f.first != "name" && f.first != "number" && f.first != "speed" && f.first != "mnp")
        throw SourceError(path, f.second.second, "unknown phone book setting \"" + f.first + "\"");
    // Name and number are optional; a missing one leaves its field zero.
    if (auto name = b.Find("name")) {
      std::string sjis = ToCp932(name->first, path, name->second);
      if (sjis.size() > 30) throw SourceError(path, name->second, "a partner name holds at most 30 bytes");
      PutField(file, at, 32, sjis);
    }
    if (auto number = b.Find("number")) PutField(file, at + 32, 32, Ascii(number->first, 31, path, number->second, "a phone number"));
    auto speed = b.Find("speed");
    // Without a speed the entry gets index 2, which is 2400; the digit written below is then '2'.
    int index = speed ? SpeedIndex(speed->first, path, speed->second) : 2;
    auto mnp = b.Find("mnp");
    file[at + 64] = mnp && YesNo(mnp, path, b.line, "mnp") ? '1' : '0';
    file[at + 65] = static_cast<char>('0' + index);
  }
  return file;
}

// Fills 16 slots of 48 bytes, 768 bytes in all, in source order. Shorter messages are followed by
// zero bytes; one of the full 48 bytes has no terminator.
std::string CompileChat(const std::string& path) {
  std::string file(16 * 48, '\0');
  int n = 0;
  for (const Line& l : ReadLines(path)) {
    std::string t = Trim(l.text);
    if (t.empty() || t[0] == '#') continue;
    // Tested before anything is stored, since a seventeenth message would be written past the end
    // of the buffer.
    if (n == 16) throw SourceError(path, l.number, "the canned messages are exactly 16");
    // Blank lines are skipped above, so an empty slot needs this mark to keep its place among the
    // 16.
    if (t == "-") t.clear();  // an empty entry
    std::string sjis = ToCp932(t, path, l.number);
    if (sjis.size() > 48)
      throw SourceError(path, l.number,
                        "a canned message holds at most 48 bytes, this one " + std::to_string(sjis.size()));
    for (unsigned char c : sjis)
      if (c < 0x20) throw SourceError(path, l.number, "control character in a canned message");
    PutField(file, 48 * static_cast<size_t>(n), 48, sjis);
    ++n;
  }
  if (n != 16) throw SourceError(path, 0, "the canned messages are exactly 16, the source has " + std::to_string(n));
  return file;
}

}  // namespace

// The page counts are fixed here and must be changed together with the sources, as CompileHelp
// refuses any other number of pages.
void BuildHelp(const std::string& src, const std::string& out) {
  WriteOut(out, "RQ_GAME.HLP", CompileHelp(src + "/help/rq_game.txt", 9));
  WriteOut(out, "RQ_MENU.HLP", CompileHelp(src + "/help/rq_menu.txt", 8));
}

// Each source is compiled in full before its file is written, so an error in one leaves that file
// and the later ones unwritten, while earlier ones are already out.
void BuildComms(const std::string& src, const std::string& out) {
  WriteOut(out, "USR_CHAT.RQA", CompileChat(src + "/chat/usr_chat.txt"));
  WriteOut(out, "MODEM.RQA", CompileModems(src + "/modem/modems.txt"));
  WriteOut(out, "ADDRESS.RQA", CompileAddressBook(src + "/modem/address.txt"));
}

void BuildMarkers(const std::string& src, const std::string& out) {
  // "FILE LABEL": the label padded with blanks to the 30 bytes of a disk label.
  const std::string path = src + "/markers.txt";
  int count = 0;
  for (const Line& l : ReadLines(path)) {
    std::string t = Trim(l.text);
    if (t.empty() || t[0] == '#') continue;
    size_t sp = t.find(' ');
    if (sp == std::string::npos) throw SourceError(path, l.number, "FILE LABEL");
    // Only the first blank separates name and label, so the label may contain blanks itself.
    std::string name = t.substr(0, sp), label = Trim(t.substr(sp));
    if (name != "RQGAME.DSK" && name != "RQDATA.DSK" && name != "RQUSER.DSK")
      throw SourceError(path, l.number, "the marker files are RQGAME.DSK, RQDATA.DSK and RQUSER.DSK");
    label = Ascii(label, 30, path, l.number, "a disk label");
    // Ascii has already refused more than 30 characters, so this can only pad and never cut.
    label.resize(30, ' ');
    WriteOut(out, name, label);
    ++count;
  }
  // The total is known only after the last line, when the marker files read so far have already
  // been written.
  if (count != 3) throw SourceError(path, 0, "three marker files are needed");
}

}  // namespace dz::av
