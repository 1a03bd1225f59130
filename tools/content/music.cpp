// The five tunes: note lists (data/music/rqbgmN.txt) written as standard
// MIDI files of format 1, one track per part plus a tempo track.
//
// Source form, one statement a line ('#' comments):
//   tempo BPM
//   track CHANNEL PROGRAM VOLUME      starts a part (channel 1-16, 10 = drums)
//   then notes, separated by blanks:
//     C4:4  pitch and octave (C D E F G A B, '#' or 'b'), ':' length
//           (1 whole, 2, 4, 8, 16; a trailing '.' dots it)
//     C4+E4+G4:2  a chord;  r:4  a rest;  v90  velocity from here on
//     k s h o c t  drum names (kick, snare, closed hat, open hat, crash, tom)
//     [ ... ]x3  the group three times
#include <algorithm>
#include <cctype>
#include <cmath>

#include "content.h"

namespace dz::content {

namespace {

// Turns each note list into the bytes of a MIDI file. Compile first gathers the tokens of all
// parts, then expands the groups and walks each part on its own clock, recording events at
// absolute ticks. The parts share one tempo and the length of the longest, to which every track is
// padded. Sorted events are finally written as time differences inside chunks, and BuildMusic
// stores the result. Times count 480 ticks to a quarter note, which keeps even a dotted sixteenth
// whole: 120 * 3 / 2 = 180.
constexpr int kTicks = 480;

// The tick counts from the start of the tune, not from the previous event. The status byte joins
// the kind of event with the channel.
struct Event {
  uint32_t tick;
  uint8_t status, a, b;
};

// The channel is held from 0, one less than in the source, so the drum channel 10 appears as 9 in
// all tests.
struct Part {
  int channel = 0, program = 0, volume = 100;
  std::vector<Event> events;
};

// Writes a MIDI variable-length number: seven bits a byte, highest group first, with the top bit
// set on all but the last. 480 is 3 * 128 + 96 and becomes 0x83 0x60. Five bytes are enough for 32
// bits.
void PutVar(std::vector<uint8_t>& v, uint32_t x) {
  uint8_t buf[5];
  int n = 0;
  buf[n++] = x & 0x7F;
  while (x >>= 7) buf[n++] = static_cast<uint8_t>((x & 0x7F) | 0x80);
  while (n) v.push_back(buf[--n]);
}

// The length is written with the highest byte first and counts the body only, not the id or
// itself.
std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> v(id, id + 4);
  uint32_t n = static_cast<uint32_t>(body.size());
  for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(n >> (8 * i)));
  v.insert(v.end(), body.begin(), body.end());
  return v;
}

int Pitch(const std::string& s, const std::string& file, int line) {
  // Semitones above the C of the same octave; octaves start at C, which is why A and B come out
  // highest.
  static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  // Drum names are single lower-case letters, so they cannot clash with pitches, which need a
  // capital letter and an octave.
  if (s.size() == 1) {
    switch (s[0]) {
      case 'k': return 36;
      case 's': return 38;
      case 'h': return 42;
      case 'o': return 46;
      case 'c': return 49;
      case 't': return 45;
    }
  }
  if (s.empty() || s[0] < 'A' || s[0] > 'G') throw SourceError(file, line, "bad note \"" + s + "\"");
  int p = base[s[0] - 'A'];
  size_t i = 1;
  if (i < s.size() && (s[i] == '#' || s[i] == 'b')) p += s[i++] == '#' ? 1 : -1;
  if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i])))
    throw SourceError(file, line, "a note needs an octave: \"" + s + "\"");
  int octave = std::atoi(s.c_str() + i);
  // C4 gives 12 * 5 + 0 = 60, and G9 reaches the limit of 127. A flat may cross the octave: Cb4 is
  // 59, the same as B3.
  int midi = 12 * (octave + 1) + p;
  if (midi < 0 || midi > 127) throw SourceError(file, line, "note out of range: \"" + s + "\"");
  return midi;
}

uint32_t Length(const std::string& s, const std::string& file, int line) {
  bool dotted = !s.empty() && s.back() == '.';
  // atoi stops at the dot, so "8." reads as 8: 4 * 480 / 8 = 240 ticks, dotted 360.
  int d = std::atoi(s.c_str());
  if (d != 1 && d != 2 && d != 4 && d != 8 && d != 16) throw SourceError(file, line, "bad length \"" + s + "\"");
  uint32_t t = 4 * kTicks / d;
  return dotted ? t * 3 / 2 : t;
}

// Expands [ ... ]xN groups into a flat token list.
std::vector<std::string> Expand(const std::vector<std::string>& toks, size_t& i, const std::string& file, int line,
                                bool inner) {
  // i is shared with the caller: a nested call reads on from the '[' and leaves i just past the
  // closing "]xN". So "[ a [ b ]x2 ]x3" yields a b b three times.
  std::vector<std::string> out;
  while (i < toks.size()) {
    const std::string& t = toks[i++];
    if (t == "[") {
      std::vector<std::string> body = Expand(toks, i, file, line, true);
      // The nested call returns only at a closing token, so the one before i holds the repeat
      // count.
      if (i > toks.size() || toks[i - 1].rfind("]x", 0) != 0) throw SourceError(file, line, "a group ends with ]xN");
      int n = std::atoi(toks[i - 1].c_str() + 2);
      if (n < 1 || n > 64) throw SourceError(file, line, "a group repeats 1 to 64 times");
      for (int k = 0; k < n; ++k) out.insert(out.end(), body.begin(), body.end());
    } else if (t.rfind("]x", 0) == 0) {
      if (!inner) throw SourceError(file, line, "']x' without '['");
      return out;
    } else {
      out.push_back(t);
    }
  }
  if (inner) throw SourceError(file, line, "'[' without ']xN'");
  return out;
}

std::vector<uint8_t> Compile(const std::string& path, double* seconds) {
  int tempo = 120;
  std::vector<Part> parts;
  // Gather each part's text with the line it starts on.
  struct Src {
    // Notes lose their own line numbers when gathered, so faults in them are reported at the
    // part's track line. Gathering also lets a group run over several lines.
    int line;
    std::vector<std::string> toks;
  };
  std::vector<Src> srcs;
  for (const Line& l : ReadLines(path)) {
    std::string t = Trim(l.text);
    if (t.empty() || t[0] == '#') continue;
    std::vector<std::string> w;
    std::string cur;
    for (char c : t) {
      if (c == ' ' || c == '\t') {
        if (!cur.empty()) w.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (!cur.empty()) w.push_back(cur);
    // "[D2:4]x4" is "[", "D2:4", "]x4".
    std::vector<std::string> split;
    for (std::string s : w) {
      // The length test leaves a lone "[" to be added by the push_back below. Only the first "]x"
      // of a word is split off, so nested closings need a blank between them.
      while (s.size() > 1 && s[0] == '[') {
        split.push_back("[");
        s = s.substr(1);
      }
      size_t close = s.find("]x");
      if (close != std::string::npos && close > 0) {
        split.push_back(s.substr(0, close));
        s = s.substr(close);
      }
      split.push_back(s);
    }
    w = split;
    if (w[0] == "tempo") {
      if (w.size() != 2) throw SourceError(path, l.number, "tempo BPM");
      // The tempo holds for the whole tune wherever the statement stands; the last one wins.
      tempo = std::atoi(w[1].c_str());
      if (tempo < 20 || tempo > 300) throw SourceError(path, l.number, "tempo 20 to 300");
    } else if (w[0] == "track") {
      if (w.size() != 4) throw SourceError(path, l.number, "track CHANNEL PROGRAM VOLUME");
      Part p;
      p.channel = std::atoi(w[1].c_str()) - 1;
      p.program = std::atoi(w[2].c_str());
      p.volume = std::atoi(w[3].c_str());
      if (p.channel < 0 || p.channel > 15 || p.program < 0 || p.program > 127 || p.volume < 0 || p.volume > 127)
        throw SourceError(path, l.number, "channel 1-16, program and volume 0-127");
      parts.push_back(p);
      // Grows together with parts, so srcs[k] always holds the notes of parts[k].
      srcs.push_back({l.number, {}});
    } else {
      if (parts.empty()) throw SourceError(path, l.number, "notes before the first track line");
      srcs.back().toks.insert(srcs.back().toks.end(), w.begin(), w.end());
    }
  }
  if (parts.empty()) throw SourceError(path, 0, "no track");
  uint32_t longest = 0;
  for (size_t k = 0; k < parts.size(); ++k) {
    Part& p = parts[k];
    size_t i = 0;
    std::vector<std::string> toks = Expand(srcs[k].toks, i, path, srcs[k].line, false);
    uint32_t now = 0;
    // Each part starts at velocity 90; a v token carries over to the notes after it, not to the
    // next part.
    int vel = 90;
    for (const std::string& t : toks) {
      if (t[0] == 'v' && t.size() > 1 && std::isdigit(static_cast<unsigned char>(t[1]))) {
        vel = std::atoi(t.c_str() + 1);
        if (vel < 1 || vel > 127) throw SourceError(path, srcs[k].line, "velocity 1 to 127");
        continue;
      }
      size_t colon = t.find(':');
      if (colon == std::string::npos) throw SourceError(path, srcs[k].line, "a note needs ':length': \"" + t + "\"");
      uint32_t len = Length(t.substr(colon + 1), path, srcs[k].line);
      std::string head = t.substr(0, colon);
      if (head != "r") {
        for (const std::string& n : Split(head, '+')) {
          uint8_t pitch = static_cast<uint8_t>(Pitch(n, path, srcs[k].line));
          // Notes end before their full length so that repeated ones stay distinct: a quarter
          // sounds for 432 of 480 ticks, on the drum channel for 240. The clock still advances by
          // the full length.
          uint32_t gate = p.channel == 9 ? len / 2 : len * 9 / 10;
          p.events.push_back({now, static_cast<uint8_t>(0x90 | p.channel), pitch, static_cast<uint8_t>(vel)});
          p.events.push_back({now + gate, static_cast<uint8_t>(0x80 | p.channel), pitch, 0});
        }
      }
      now += len;
    }
    longest = std::max(longest, now);
  }
  *seconds = longest / double(kTicks) * 60.0 / tempo;
  std::vector<uint8_t> file;
  std::vector<uint8_t> hdr = {0, 1, 0, 0, kTicks >> 8, kTicks & 0xFF};
  // One track more than there are parts, for the tempo track. Only the low byte of the count is
  // filled in, so it must stay below 256.
  hdr[3] = static_cast<uint8_t>(parts.size() + 1);
  file = Chunk("MThd", hdr);
  std::vector<uint8_t> t0;
  // MIDI stores the tempo as microseconds per quarter note in three bytes: 120 gives 500000. The
  // slowest tempo allowed, 20, gives 3000000, which still fits.
  uint32_t us = 60000000u / static_cast<uint32_t>(tempo);
  t0.insert(t0.end(), {0, 0xFF, 0x51, 3, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8),
                       static_cast<uint8_t>(us)});
  // Time signature 4/4; the 2 is the power of two of the lower number.
  t0.insert(t0.end(), {0, 0xFF, 0x58, 4, 4, 2, 24, 8});
  PutVar(t0, longest);
  t0.insert(t0.end(), {0xFF, 0x2F, 0});
  auto t0c = Chunk("MTrk", t0);
  file.insert(file.end(), t0c.begin(), t0c.end());
  for (Part& p : parts) {
    // A chord is pushed as on, off, on, off with ticks such as 0, 432, 0, 432. Without sorting,
    // the unsigned difference taken below would wrap around.
    std::stable_sort(p.events.begin(), p.events.end(), [](const Event& a, const Event& b) {
      if (a.tick != b.tick) return a.tick < b.tick;
      return (a.status & 0xF0) == 0x80 && (b.status & 0xF0) == 0x90;  // note-offs first
    });
    std::vector<uint8_t> t;
    // The drum channel gets no program change, so the program on its track line has no effect.
    if (p.channel != 9) t.insert(t.end(), {0, static_cast<uint8_t>(0xC0 | p.channel), static_cast<uint8_t>(p.program)});
    t.insert(t.end(), {0, static_cast<uint8_t>(0xB0 | p.channel), 7, static_cast<uint8_t>(p.volume)});
    uint32_t last = 0;
    for (const Event& e : p.events) {
      PutVar(t, e.tick - last);
      last = e.tick;
      t.insert(t.end(), {e.status, e.a, e.b});
    }
    // Fills up the silence after the last event so that all tracks end at the same tick.
    PutVar(t, longest > last ? longest - last : 0);
    t.insert(t.end(), {0xFF, 0x2F, 0});
    auto c = Chunk("MTrk", t);
    file.insert(file.end(), c.begin(), c.end());
  }
  return file;
}

}  // namespace

// Tunes are compiled and written one at a time, so a fault in tune 3 leaves the first two files
// written. The length of tune 1 is checked before its file is stored: 57600 ticks at tempo 120 are
// 57600 / 480 * 60 / 120 = 60 s.
void BuildMusic(Context& ctx) {
  for (int n = 1; n <= 5; ++n) {
    std::string path = ctx.data + "/music/rqbgm" + std::to_string(n) + ".txt";
    double seconds = 0;
    std::vector<uint8_t> midi = Compile(path, &seconds);
    // The title tune's length is the title screen's wait: keep it near a minute.
    if (n == 1 && (seconds < 45 || seconds > 80))
      throw SourceError(path, 0, "the title tune runs " + std::to_string(static_cast<int>(seconds)) +
                                     " s; it should run about a minute (45 to 80 s)");
    WriteOut(ctx.out, "RQBGM" + std::to_string(n) + ".MID", midi);
  }
}

}  // namespace dz::content
