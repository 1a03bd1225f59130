// dz_content_av: the game's music, sound effects and texts, compiled from
// the readable sources under data/av/ into the files of the game folder.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace dz::av {

// A fault in a source file; what() reads "file:line: message".
class SourceError : public std::runtime_error {
 public:
  SourceError(const std::string& file, int line, const std::string& msg)
      : std::runtime_error(file + ":" + std::to_string(line) + ": " + msg) {}
};

struct Line {
  int number;
  std::string text;  // without the line end
};

// The lines of a UTF-8 text file; a missing file fails.
std::vector<Line> ReadLines(const std::string& path);
std::vector<std::string> Words(const std::string& s);
std::string Trim(const std::string& s);
// A whole decimal number in [lo, hi]; anything else fails at file:line.
long Number(const std::string& s, long lo, long hi, const std::string& file, int line, const char* what);
double Real(const std::string& s, double lo, double hi, const std::string& file, int line, const char* what);

// UTF-8 to CP932 (Shift-JIS); a character without a CP932 form fails.
std::string ToCp932(const std::string& utf8, const std::string& file, int line);

// Writes dir/name through a temporary file and a rename.
void WriteOut(const std::string& dir, const std::string& name, const std::string& bytes);

// The parts of the compiler. src is data/av, out the game folder.
void BuildMusic(const std::string& src, const std::string& out);   // RQBGM1..5.MID
void BuildSounds(const std::string& src, const std::string& out);  // EXPL*.WAV, NEWS.WAV
void BuildHelp(const std::string& src, const std::string& out);    // RQ_GAME.HLP, RQ_MENU.HLP
void BuildComms(const std::string& src, const std::string& out);   // USR_CHAT.RQA, MODEM.RQA, ADDRESS.RQA
void BuildMarkers(const std::string& src, const std::string& out); // RQGAME.DSK, RQDATA.DSK, RQUSER.DSK

}  // namespace dz::av
