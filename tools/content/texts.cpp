// Texts: the two help files, the canned chat messages, the modem list and
// phone book, and the disk marker files.
#include <cstring>

#include "content.h"

namespace dz::content {

namespace {

// Turns the text sources under ctx.data into fixed-layout files, and writes the phone book and
// disk markers from constants alone. The help, chat and modem builders check the source as they
// read it and throw SourceError or call Fail with its position, so each file is written only after
// its own checks pass.
constexpr int kHelpLinesPerPage = 15;
constexpr size_t kHelpLineBytes = 50;  // the viewer's text area is 50 columns

// A help source: pages separated by lines "--- page", at most 15 lines each.
void BuildHelp(Context& ctx, const std::string& src, const std::string& name, int pages) {
  std::vector<Line> lines = ReadLines(ctx.data + "/help/" + src);
  std::vector<std::vector<std::string>> book(1);
  // Follows the latest page separator, so a wrong page count is reported at that line.
  int firstLine = 1;
  for (const Line& l : lines) {
    if (l.text.rfind("#", 0) == 0) continue;
    if (l.text.rfind("--- page", 0) == 0) {
      book.emplace_back();
      firstLine = l.number;
      continue;
    }
    std::string s = ToSjis(l.text, ctx.data + "/help/" + src, l.number);
    // The limit applies to the converted text, so it counts Shift-JIS bytes and not characters.
    if (s.size() > kHelpLineBytes)
      throw SourceError(ctx.data + "/help/" + src, l.number,
                        "a help line holds at most 50 bytes, this one " + std::to_string(s.size()));
    book.back().push_back(s);
    if (book.back().size() > kHelpLinesPerPage)
      throw SourceError(ctx.data + "/help/" + src, l.number, "a help page holds at most 15 lines");
  }
  // A separator at the top of the source leaves an empty first page, which is dropped here. Empty
  // pages further on stay and count.
  if (!book.empty() && book.front().empty()) book.erase(book.begin());
  if (static_cast<int>(book.size()) != pages)
    throw SourceError(ctx.data + "/help/" + src, firstLine,
                      "the viewer shows " + std::to_string(pages) + " pages, the source has " + std::to_string(book.size()));
  std::string out;
  for (auto& page : book) {
    // Pads short pages with empty lines so that each page takes exactly 15 lines; 9 pages make
    // 135.
    page.resize(kHelpLinesPerPage);
    for (const std::string& s : page) out += s + "\r\n";
  }
  WriteOut(ctx.out, name, out);
}

void BuildChat(Context& ctx) {
  const std::string path = ctx.data + "/chat.txt";
  std::vector<uint8_t> file(16 * 48, 0);
  int n = 0;
  for (const Line& l : ReadLines(path)) {
    if (l.text.empty() || l.text[0] == '#') continue;
    // Must come before PutText, as a seventeenth message would land beyond the 768-byte buffer.
    if (n == 16) throw SourceError(path, l.number, "the chat file holds 16 messages");
    PutText(file.data() + 48 * n, 48, l.text, path, l.number);
    ++n;
  }
  if (n != 16) throw SourceError(path, 0, "the chat file needs 16 messages, found " + std::to_string(n));
  WriteOut(ctx.out, "USR_CHAT.RQA", file);
}

// Copies at most size - 1 bytes, so the field always ends in a zero and longer text is cut. The
// size must be at least 1.
void PutAscii(uint8_t* p, size_t size, const std::string& s) {
  std::memset(p, 0, size);
  std::memcpy(p, s.data(), std::min(size - 1, s.size()));
}

void BuildModem(Context& ctx) {
  const std::string path = ctx.data + "/modems.tsv";
  std::vector<Row> rows = ReadTable(path, 8);
  std::vector<uint8_t> file(48, 0);
  PutAscii(file.data() + 32, 11, "2026-01-01");
  for (const Row& r : rows) {
    // One record: name at 0, five 32-byte commands from 48, capabilities at 48 + 5 * 32 = 208.
    std::vector<uint8_t> e(224, 0);
    PutText(e.data(), 47, r.at(0), r.file, r.line);
    for (int i = 0; i < 5; ++i) {
      if (r.at(1 + i).size() > 31) r.Fail("modem commands hold at most 31 characters");
      // A lone "-" in the table stands for an empty command.
      PutAscii(e.data() + 48 + 32 * i, 32, r.at(1 + i) == "-" ? "" : r.at(1 + i));
    }
    const std::string& caps = r.at(6);
    if (caps.size() != 6 || caps.find_first_not_of("01") != std::string::npos)
      r.Fail("capabilities are six characters 0 or 1 (five speeds and MNP)");
    std::memcpy(e.data() + 208, caps.data(), 6);
    file.insert(file.end(), e.begin(), e.end());
  }
  int protectedCount = 0;
  for (const Row& r : rows) protectedCount += r.at(7) == "protected";
  // The two counts share the 48-byte header with the date, which ends at byte 42.
  file[46] = static_cast<uint8_t>(protectedCount);
  file[47] = static_cast<uint8_t>(rows.size());
  WriteOut(ctx.out, "MODEM.RQA", file);

  std::vector<uint8_t> book(48 + 8 * 80, 0);
  PutAscii(book.data() + 32, 11, "2026-01-01");
  for (int i = 0; i < 8; ++i) {
    uint8_t* e = book.data() + 48 + 80 * i;
    // Stored as characters, not as numbers; the other bytes of the entry stay zero.
    e[64] = '0';
    e[65] = '2';
  }
  WriteOut(ctx.out, "ADDRESS.RQA", book);
}

void Marker(Context& ctx, const std::string& name, const std::string& label) {
  std::string s = label;
  // Gives the marker exactly 30 bytes: a 23-character label gets 7 spaces.
  s.resize(30, ' ');
  WriteOut(ctx.out, name, s);
}

}  // namespace

void BuildTexts(Context& ctx) {
  BuildHelp(ctx, "rq_game.txt", "RQ_GAME.HLP", 9);
  BuildHelp(ctx, "rq_menu.txt", "RQ_MENU.HLP", 8);
  BuildChat(ctx);
  BuildModem(ctx);
  Marker(ctx, "RQUSER.DSK", "TARNEVALDIS 4 USER DISK");
  Marker(ctx, "RQGAME.DSK", "TARNEVALDIS 4 GAME DISK");
  Marker(ctx, "RQDATA.DSK", "TARNEVALDIS 4 DATA DISK");
}

}  // namespace dz::content
