// The five tunes, written from note lists (data/av/music/rqbgmN.txt) as
// standard MIDI files of format 1: a tempo track, then one track per part.
//
// A note list, one statement a line ('#' starts a comment):
//   name TEXT                 the tune's name (written as the sequence name)
//   tempo BPM [at BAR]        quarter notes a minute, from bar BAR (1 first)
//   meter N/D                 the bar (4/4, 3/4, 6/8 ...)
//   level L                   every part's volume times L % (1 to 100): the
//                             tune's loudness with the balance of its parts
//                             kept (the volume is about 40 log10 of the
//                             value in dB, so 71 % is 6 dB down)
//   define NAME notes...      a phrase, used later as $NAME (may repeat to
//                             extend the phrase)
//   part NAME channel C program P [volume V] [pan N] [reverb N]
//                             starts a part; C 1-16 (10 = drums), P the
//                             General MIDI instrument 1-128 (ignored on 10)
//   any other line            notes of the current part
// Notes, separated by blanks:
//   d5/4      pitch letter, '#' or 'b', octave (C4 = middle C), '/' length:
//             1 2 4 8 16 32, '.' dots it, 't' makes it a triplet, '_' adds
//             lengths (2_8 a half tied to an eighth); without '/' the last
//             length is kept
//   d4+f4+a4/2  notes sounding together;  r/4  a rest
//   =Dm4/1    a chord by name: root, quality (- m 7 m7 M7 dim aug sus4 5),
//             octave of the root, '^1' or '^2' for an inversion
//   kick snare rim clap hat ohat phat crash ride tom1 tom2 tom3 (drum part)
//   v90       velocity from here on;  %80  notes sound 80 % of their length
//   |         a bar line: it must fall on a bar boundary
//   [ ... ]x3 the group three times;  $NAME  a defined phrase
// Every part must last as long as the others: the tune ends, and a looping
// tune starts again, exactly at the end of its last bar.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "av.h"

namespace dz::av {

namespace {

constexpr int kTicks = 480;  // ticks a quarter note

struct Token {
  std::string text;
  int line;
};

struct Event {
  uint32_t tick;
  int order;  // note-offs before controls before note-ons at the same tick
  std::vector<uint8_t> bytes;
};

struct Part {
  std::string name;
  int line = 0;
  int channel = 0, program = 0, volume = 100, pan = 64, reverb = 40;
  std::vector<Token> tokens;
};

struct Tune {
  std::string file;
  std::string name;
  int beats = 4, unit = 4;
  int level = 100;  // percent of every part's volume
  std::vector<std::pair<int, int>> tempos;  // (bar, bpm)
  std::map<std::string, std::vector<Token>> defines;
  std::vector<Part> parts;
  uint32_t BarTicks() const { return static_cast<uint32_t>(beats * 4 * kTicks / unit); }
};

void PutVar(std::string& v, uint32_t x) {
  uint8_t buf[5];
  int n = 0;
  buf[n++] = x & 0x7F;
  while (x >>= 7) buf[n++] = static_cast<uint8_t>((x & 0x7F) | 0x80);
  while (n) v.push_back(static_cast<char>(buf[--n]));
}

void Put32be(std::string& v, uint32_t x) {
  for (int i = 3; i >= 0; --i) v.push_back(static_cast<char>(x >> (8 * i)));
}

std::string Chunk(const char* id, const std::string& body) {
  std::string v(id, 4);
  Put32be(v, static_cast<uint32_t>(body.size()));
  return v + body;
}

std::string TrackOf(std::vector<Event> ev, uint32_t end) {
  std::stable_sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  std::string body;
  uint32_t now = 0;
  for (const Event& e : ev) {
    PutVar(body, e.tick - now);
    now = e.tick;
    body.append(e.bytes.begin(), e.bytes.end());
  }
  PutVar(body, end - now);
  body += std::string("\xFF\x2F\x00", 3);
  return Chunk("MTrk", body);
}

Event Meta(uint32_t tick, uint8_t type, const std::string& data) {
  Event e{tick, 1, {0xFF, type}};
  std::string len;
  PutVar(len, static_cast<uint32_t>(data.size()));
  e.bytes.insert(e.bytes.end(), len.begin(), len.end());
  e.bytes.insert(e.bytes.end(), data.begin(), data.end());
  return e;
}

const std::map<std::string, int>& DrumNames() {
  static const std::map<std::string, int> m = {
      {"kick", 36}, {"snare", 38}, {"rim", 37},   {"clap", 39},  {"hat", 42},   {"ohat", 46},
      {"phat", 44}, {"crash", 49}, {"ride", 51},  {"tom1", 50},  {"tom2", 47},  {"tom3", 43},
      {"splash", 55}, {"bell", 53}, {"cymbal", 57}, {"tambourine", 54}};
  return m;
}

// One pitch: letter, accidental, octave. Returns the MIDI key.
int ParsePitch(const std::string& s, size_t& i, const std::string& file, int line, const std::string& tok) {
  static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
  if (c < 'a' || c > 'g') throw SourceError(file, line, "not a note: \"" + tok + "\"");
  int p = base[c - 'a'];
  ++i;
  if (i < s.size() && (s[i] == '#' || s[i] == 'b')) p += s[i++] == '#' ? 1 : -1;
  if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i])))
    throw SourceError(file, line, "a note needs its octave: \"" + tok + "\"");
  int octave = s[i++] - '0';
  int key = 12 * (octave + 1) + p;
  if (key < 0 || key > 127) throw SourceError(file, line, "note out of range: \"" + tok + "\"");
  return key;
}

std::vector<int> ParseChordName(const std::string& s, const std::string& file, int line, const std::string& tok) {
  size_t i = 0;
  static const int base[7] = {9, 11, 0, 2, 4, 5, 7};
  char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  if (c < 'a' || c > 'g') throw SourceError(file, line, "not a chord: \"" + tok + "\"");
  int root = base[c - 'a'];
  i = 1;
  if (i < s.size() && (s[i] == '#' || s[i] == 'b')) root += s[i++] == '#' ? 1 : -1;
  size_t q0 = i;
  while (i < s.size() && !std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  std::string q = s.substr(q0, i - q0);
  static const std::map<std::string, std::vector<int>> kinds = {
      {"", {0, 4, 7}},      {"m", {0, 3, 7}},       {"7", {0, 4, 7, 10}}, {"m7", {0, 3, 7, 10}},
      {"M7", {0, 4, 7, 11}}, {"dim", {0, 3, 6}},    {"aug", {0, 4, 8}},   {"sus4", {0, 5, 7}},
      {"5", {0, 7, 12}},    {"sus2", {0, 2, 7}}};
  auto k = kinds.find(q);
  if (k == kinds.end()) throw SourceError(file, line, "unknown chord quality \"" + q + "\" in \"" + tok + "\"");
  if (i >= s.size()) throw SourceError(file, line, "a chord needs the octave of its root: \"" + tok + "\"");
  int octave = s[i++] - '0';
  int inv = 0;
  if (i < s.size() && s[i] == '^') {
    if (i + 1 >= s.size() || s[i + 1] < '1' || s[i + 1] > '3')
      throw SourceError(file, line, "an inversion is ^1, ^2 or ^3: \"" + tok + "\"");
    inv = s[i + 1] - '0';
    i += 2;
  }
  if (i != s.size()) throw SourceError(file, line, "not a chord: \"" + tok + "\"");
  std::vector<int> keys;
  for (int d : k->second) keys.push_back(12 * (octave + 1) + root + d);
  if (inv >= static_cast<int>(keys.size())) throw SourceError(file, line, "inversion too high: \"" + tok + "\"");
  for (int n = 0; n < inv; ++n) keys[n] += 12;
  for (int key : keys)
    if (key < 0 || key > 127) throw SourceError(file, line, "chord out of range: \"" + tok + "\"");
  return keys;
}

uint32_t ParseLength(const std::string& s, const std::string& file, int line, const std::string& tok) {
  uint32_t total = 0;
  size_t a = 0;
  while (a <= s.size()) {
    size_t b = s.find('_', a);
    if (b == std::string::npos) b = s.size();
    std::string one = s.substr(a, b - a);
    bool dotted = false, triplet = false;
    while (!one.empty() && (one.back() == '.' || one.back() == 't')) {
      (one.back() == '.' ? dotted : triplet) = true;
      one.pop_back();
    }
    if (one != "1" && one != "2" && one != "4" && one != "8" && one != "16" && one != "32")
      throw SourceError(file, line, "a length is 1, 2, 4, 8, 16 or 32: \"" + tok + "\"");
    uint32_t t = 4 * kTicks / static_cast<uint32_t>(std::stoi(one));
    if (dotted) t = t * 3 / 2;
    if (triplet) t = t * 2 / 3;
    total += t;
    a = b + 1;
  }
  return total;
}

// Expands phrases and repeats into a flat list of tokens.
void Expand(const Tune& tune, const std::vector<Token>& in, size_t& i, std::vector<Token>& out, int depth,
            bool inGroup) {
  if (depth > 16) throw SourceError(tune.file, in.empty() ? 0 : in[0].line, "phrases nest too deep");
  while (i < in.size()) {
    const Token& t = in[i];
    if (t.text == "[") {
      ++i;
      std::vector<Token> group;
      Expand(tune, in, i, group, depth + 1, true);
      if (i >= in.size()) throw SourceError(tune.file, t.line, "a '[' without its ']xN'");
      const Token& close = in[i++];
      int n = static_cast<int>(Number(close.text.substr(2), 1, 64, tune.file, close.line, "a repeat count"));
      for (int k = 0; k < n; ++k) out.insert(out.end(), group.begin(), group.end());
    } else if (t.text.rfind("]x", 0) == 0) {
      if (!inGroup) throw SourceError(tune.file, t.line, "a '" + t.text + "' without its '['");
      return;
    } else if (t.text == "]") {
      throw SourceError(tune.file, t.line, "a group closes with ']xN' (N the repeat count)");
    } else if (t.text[0] == '$') {
      auto d = tune.defines.find(t.text.substr(1));
      if (d == tune.defines.end()) throw SourceError(tune.file, t.line, "no phrase named \"" + t.text.substr(1) + "\"");
      size_t j = 0;
      Expand(tune, d->second, j, out, depth + 1, false);
      ++i;
    } else {
      out.push_back(t);
      ++i;
    }
  }
}

std::vector<Token> Tokenise(const std::string& s, int line) {
  std::vector<Token> v;
  for (std::string& w : Words(s)) {
    // '[' and ']xN' may touch their neighbours.
    while (w.size() > 1 && w[0] == '[') {
      v.push_back({"[", line});
      w.erase(0, 1);
    }
    size_t close = w.find("]x");
    if (close != std::string::npos && close > 0) {
      v.push_back({w.substr(0, close), line});
      w.erase(0, close);
    }
    v.push_back({w, line});
  }
  return v;
}

Tune ReadTune(const std::string& path) {
  Tune tune;
  tune.file = path;
  Part* part = nullptr;
  for (const Line& l : ReadLines(path)) {
    std::string s = l.text;
    size_t hash = s.find('#');
    // '#' after a note letter is a sharp; a comment starts at a '#' that
    // begins a word.
    while (hash != std::string::npos && hash > 0 && !std::isspace(static_cast<unsigned char>(s[hash - 1])))
      hash = s.find('#', hash + 1);
    if (hash != std::string::npos) s.erase(hash);
    std::vector<std::string> w = Words(s);
    if (w.empty()) continue;
    const std::string& key = w[0];
    if (key == "name") {
      tune.name = Trim(s.substr(s.find("name") + 4));
    } else if (key == "tempo") {
      int bpm = static_cast<int>(Number(w.size() > 1 ? w[1] : "", 20, 300, path, l.number, "tempo"));
      int bar = 1;
      if (w.size() == 4 && w[2] == "at") bar = static_cast<int>(Number(w[3], 1, 10000, path, l.number, "bar"));
      else if (w.size() != 2) throw SourceError(path, l.number, "tempo BPM [at BAR]");
      if (!tune.tempos.empty() && bar <= tune.tempos.back().first)
        throw SourceError(path, l.number, "tempo changes must come in bar order");
      if (tune.tempos.empty() && bar != 1) throw SourceError(path, l.number, "the first tempo is set at bar 1");
      tune.tempos.push_back({bar, bpm});
    } else if (key == "level") {
      if (w.size() != 2) throw SourceError(path, l.number, "level L");
      tune.level = static_cast<int>(Number(w[1], 1, 100, path, l.number, "level"));
    } else if (key == "meter") {
      size_t slash = w.size() == 2 ? w[1].find('/') : std::string::npos;
      if (slash == std::string::npos) throw SourceError(path, l.number, "meter N/D");
      tune.beats = static_cast<int>(Number(w[1].substr(0, slash), 1, 16, path, l.number, "beats a bar"));
      tune.unit = static_cast<int>(Number(w[1].substr(slash + 1), 2, 16, path, l.number, "beat unit"));
      if (tune.unit != 2 && tune.unit != 4 && tune.unit != 8 && tune.unit != 16)
        throw SourceError(path, l.number, "the beat unit is 2, 4, 8 or 16");
    } else if (key == "define") {
      if (w.size() < 2) throw SourceError(path, l.number, "define NAME notes...");
      std::string rest = s.substr(s.find(w[1], s.find("define") + 6) + w[1].size());
      auto toks = Tokenise(rest, l.number);
      auto& d = tune.defines[w[1]];
      d.insert(d.end(), toks.begin(), toks.end());
    } else if (key == "part") {
      if (w.size() < 2) throw SourceError(path, l.number, "part NAME channel C program P ...");
      tune.parts.emplace_back();
      part = &tune.parts.back();
      part->name = w[1];
      part->line = l.number;
      bool haveChannel = false, haveProgram = false;
      for (size_t i = 2; i < w.size(); i += 2) {
        if (i + 1 >= w.size()) throw SourceError(path, l.number, "\"" + w[i] + "\" needs a value");
        const std::string& k = w[i];
        const std::string& v = w[i + 1];
        if (k == "channel") {
          part->channel = static_cast<int>(Number(v, 1, 16, path, l.number, "channel"));
          haveChannel = true;
        } else if (k == "program") {
          part->program = static_cast<int>(Number(v, 1, 128, path, l.number, "program"));
          haveProgram = true;
        } else if (k == "volume") {
          part->volume = static_cast<int>(Number(v, 0, 127, path, l.number, "volume"));
        } else if (k == "pan") {
          part->pan = static_cast<int>(Number(v, 0, 127, path, l.number, "pan"));
        } else if (k == "reverb") {
          part->reverb = static_cast<int>(Number(v, 0, 127, path, l.number, "reverb"));
        } else {
          throw SourceError(path, l.number, "unknown part setting \"" + k + "\"");
        }
      }
      if (!haveChannel) throw SourceError(path, l.number, "a part needs its channel");
      if (!haveProgram && part->channel != 10) throw SourceError(path, l.number, "a part needs its program");
    } else {
      if (!part) throw SourceError(path, l.number, "notes before the first part");
      auto toks = Tokenise(s, l.number);
      part->tokens.insert(part->tokens.end(), toks.begin(), toks.end());
    }
  }
  if (tune.tempos.empty()) throw SourceError(path, 1, "the tune has no tempo");
  if (tune.parts.empty()) throw SourceError(path, 1, "the tune has no parts");
  return tune;
}

// The events of one part; returns its length in ticks.
uint32_t RenderPart(const Tune& tune, const Part& part, std::vector<Event>& ev) {
  const std::string& file = tune.file;
  const bool drums = part.channel == 10;
  const uint8_t ch = static_cast<uint8_t>(part.channel - 1);
  std::vector<Token> flat;
  size_t i = 0;
  Expand(tune, part.tokens, i, flat, 0, false);
  ev.push_back(Meta(0, 0x03, part.name));
  if (!drums) ev.push_back({0, 1, {static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(part.program - 1)}});
  const int volume = (part.volume * tune.level + 50) / 100;
  ev.push_back({0, 1, {static_cast<uint8_t>(0xB0 | ch), 7, static_cast<uint8_t>(volume)}});
  ev.push_back({0, 1, {static_cast<uint8_t>(0xB0 | ch), 10, static_cast<uint8_t>(part.pan)}});
  ev.push_back({0, 1, {static_cast<uint8_t>(0xB0 | ch), 91, static_cast<uint8_t>(part.reverb)}});
  uint32_t now = 0, len = kTicks;
  int velocity = 90, gate = 90;
  for (const Token& t : flat) {
    const std::string& s = t.text;
    if (s == "|") {
      if (now % tune.BarTicks() != 0)
        throw SourceError(file, t.line,
                          "bar line off the bar in part " + part.name + ": bar " +
                              std::to_string(now / tune.BarTicks() + 1) + " is " +
                              std::to_string(now % tune.BarTicks()) + " ticks long (a quarter is " +
                              std::to_string(kTicks) + ")");
      continue;
    }
    if (s.size() > 1 && (s[0] == 'v' || s[0] == '%') && std::isdigit(static_cast<unsigned char>(s[1]))) {
      if (s[0] == 'v') velocity = static_cast<int>(Number(s.substr(1), 1, 127, file, t.line, "velocity"));
      else gate = static_cast<int>(Number(s.substr(1), 10, 100, file, t.line, "gate"));
      continue;
    }
    size_t slash = s.find('/');
    std::string body = s.substr(0, slash);
    if (slash != std::string::npos) len = ParseLength(s.substr(slash + 1), file, t.line, s);
    std::vector<int> keys;
    if (body == "r") {
      // a rest
    } else if (!body.empty() && body[0] == '=') {
      if (drums) throw SourceError(file, t.line, "no chords in a drum part: \"" + s + "\"");
      keys = ParseChordName(body.substr(1), file, t.line, s);
    } else {
      size_t a = 0;
      while (a <= body.size()) {
        size_t b = body.find('+', a);
        if (b == std::string::npos) b = body.size();
        std::string one = body.substr(a, b - a);
        if (one.empty()) throw SourceError(file, t.line, "empty note in \"" + s + "\"");
        if (drums) {
          auto d = DrumNames().find(one);
          if (d == DrumNames().end()) throw SourceError(file, t.line, "unknown drum \"" + one + "\"");
          keys.push_back(d->second);
        } else {
          size_t j = 0;
          keys.push_back(ParsePitch(one, j, file, t.line, s));
          if (j != one.size()) throw SourceError(file, t.line, "not a note: \"" + s + "\"");
        }
        a = b + 1;
      }
    }
    uint32_t sound = drums ? std::min<uint32_t>(len, kTicks / 4) : std::max<uint32_t>(1, len * gate / 100);
    for (int k : keys) {
      ev.push_back({now, 2, {static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(k), static_cast<uint8_t>(velocity)}});
      ev.push_back({now + sound, 0, {static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(k), 0}});
    }
    now += len;
  }
  return now;
}

std::string CompileTune(const Tune& tune) {
  std::vector<std::vector<Event>> tracks(tune.parts.size());
  uint32_t end = 0;
  for (size_t p = 0; p < tune.parts.size(); ++p) {
    uint32_t n = RenderPart(tune, tune.parts[p], tracks[p]);
    if (p == 0) end = n;
    if (n != end) {
      auto bars = [&](uint32_t t) {
        return std::to_string(t / tune.BarTicks()) + " bars and " + std::to_string(t % tune.BarTicks()) + " ticks";
      };
      throw SourceError(tune.file, tune.parts[p].line,
                        "part " + tune.parts[p].name + " lasts " + bars(n) + ", part " + tune.parts[0].name +
                            " " + bars(end));
    }
  }
  if (end == 0 || end % tune.BarTicks() != 0)
    throw SourceError(tune.file, tune.parts[0].line, "the tune must end at the end of a bar");
  std::vector<Event> tempo;
  if (!tune.name.empty()) tempo.push_back(Meta(0, 0x03, tune.name));
  int denomPow = 0;
  while ((1 << denomPow) < tune.unit) ++denomPow;
  tempo.push_back(Meta(0, 0x58, std::string{static_cast<char>(tune.beats), static_cast<char>(denomPow), 24, 8}));
  for (auto [bar, bpm] : tune.tempos) {
    uint32_t us = static_cast<uint32_t>(60000000 / bpm);
    uint32_t at = static_cast<uint32_t>(bar - 1) * tune.BarTicks();
    if (at >= end) throw SourceError(tune.file, 1, "a tempo change after the end of the tune");
    tempo.push_back(Meta(at, 0x51, std::string{static_cast<char>(us >> 16), static_cast<char>(us >> 8),
                                               static_cast<char>(us)}));
  }
  std::string header;
  header += std::string("\x00\x01", 2);
  header.push_back(static_cast<char>((tune.parts.size() + 1) >> 8));
  header.push_back(static_cast<char>(tune.parts.size() + 1));
  header.push_back(static_cast<char>(kTicks >> 8));
  header.push_back(static_cast<char>(kTicks & 0xFF));
  std::string midi = Chunk("MThd", header) + TrackOf(tempo, end);
  for (auto& t : tracks) midi += TrackOf(t, end);
  return midi;
}

}  // namespace

void BuildMusic(const std::string& src, const std::string& out) {
  for (int n = 1; n <= 5; ++n) {
    Tune tune = ReadTune(src + "/music/rqbgm" + std::to_string(n) + ".txt");
    WriteOut(out, "RQBGM" + std::to_string(n) + ".MID", CompileTune(tune));
  }
}

}  // namespace dz::av
