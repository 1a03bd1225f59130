// The sound effects, synthesised from recipes (data/av/sounds/NAME.txt) into
// mono 16-bit PCM WAV files.
//
// A recipe, one statement a line ('#' starts a comment):
//   rate HZ            sample rate (8000 to 48000)
//   length SECONDS     the whole effect
//   seed N             the noise generator's seed
//   peak P             the loudest sample becomes P (0.1 to 1) of full scale
//   noise KEY VALUE...  a layer of filtered noise
//   tone KEY VALUE...   a layer of a sine tone with overtones
// Layer settings (a sweep is written FROM..TO, falling or rising
// exponentially over the layer's decay):
//   at S          start time;       gain G        level 0 to 2
//   attack S      rise time;        decay S       time for the level to fall
//                                                 to 1/e (exponential)
//   cut HZ[..HZ]  low-pass cut-off (noise);  high HZ  high-pass cut-off
//   freq HZ[..HZ] pitch (tone);     overtones A,B,C  levels of harmonics 2, 3...
//   crackle N     N random spikes a second on top of the layer (noise)
//   rumble HZ     amplitude wobble at this rate (noise)
#include <algorithm>
#include <cmath>
#include <map>

#include "av.h"

namespace dz::av {

namespace {

struct Range {
  double from = 0, to = 0;
};

struct Layer {
  bool noise = true;
  int line = 0;
  double at = 0, gain = 1, attack = 0.002, decay = 0.3, high = 0, crackle = 0, rumble = 0;
  Range cut{4000, 4000}, freq{440, 440};
  std::vector<double> overtones;
};

struct Recipe {
  std::string file;
  int rate = 22050;
  double length = 1;
  unsigned seed = 1;
  double peak = 0.9;
  std::vector<Layer> layers;
};

Range ParseRange(const std::string& s, double lo, double hi, const std::string& file, int line, const char* what) {
  size_t dots = s.find("..");
  Range r;
  if (dots == std::string::npos) {
    r.from = r.to = Real(s, lo, hi, file, line, what);
  } else {
    r.from = Real(s.substr(0, dots), lo, hi, file, line, what);
    r.to = Real(s.substr(dots + 2), lo, hi, file, line, what);
  }
  return r;
}

Recipe ReadRecipe(const std::string& path) {
  Recipe r;
  r.file = path;
  for (const Line& l : ReadLines(path)) {
    std::string s = l.text.substr(0, l.text.find('#'));
    std::vector<std::string> w = Words(s);
    if (w.empty()) continue;
    auto need = [&](size_t n) {
      if (w.size() != n) throw SourceError(path, l.number, "\"" + w[0] + "\" takes " + std::to_string(n - 1) + " value");
    };
    if (w[0] == "rate") {
      need(2);
      r.rate = static_cast<int>(Number(w[1], 8000, 48000, path, l.number, "rate"));
    } else if (w[0] == "length") {
      need(2);
      r.length = Real(w[1], 0.05, 10, path, l.number, "length");
    } else if (w[0] == "seed") {
      need(2);
      r.seed = static_cast<unsigned>(Number(w[1], 1, 1000000, path, l.number, "seed"));
    } else if (w[0] == "peak") {
      need(2);
      r.peak = Real(w[1], 0.1, 1, path, l.number, "peak");
    } else if (w[0] == "noise" || w[0] == "tone") {
      Layer y;
      y.noise = w[0] == "noise";
      y.line = l.number;
      if (w.size() % 2 != 1) throw SourceError(path, l.number, "layer settings come in pairs: KEY VALUE");
      for (size_t i = 1; i + 1 < w.size(); i += 2) {
        const std::string& k = w[i];
        const std::string& v = w[i + 1];
        if (k == "at") y.at = Real(v, 0, 10, path, l.number, "at");
        else if (k == "gain") y.gain = Real(v, 0, 2, path, l.number, "gain");
        else if (k == "attack") y.attack = Real(v, 0.0001, 5, path, l.number, "attack");
        else if (k == "decay") y.decay = Real(v, 0.001, 10, path, l.number, "decay");
        else if (k == "cut" && y.noise) y.cut = ParseRange(v, 20, 20000, path, l.number, "cut");
        else if (k == "high" && y.noise) y.high = Real(v, 0, 10000, path, l.number, "high");
        else if (k == "crackle" && y.noise) y.crackle = Real(v, 0, 2000, path, l.number, "crackle");
        else if (k == "rumble" && y.noise) y.rumble = Real(v, 0, 100, path, l.number, "rumble");
        else if (k == "freq" && !y.noise) y.freq = ParseRange(v, 20, 12000, path, l.number, "freq");
        else if (k == "overtones" && !y.noise) {
          size_t a = 0;
          while (a <= v.size()) {
            size_t b = v.find(',', a);
            if (b == std::string::npos) b = v.size();
            y.overtones.push_back(Real(v.substr(a, b - a), 0, 1, path, l.number, "overtone level"));
            a = b + 1;
          }
        } else {
          throw SourceError(path, l.number, "unknown " + w[0] + " setting \"" + k + "\"");
        }
      }
      if (y.at >= r.length) throw SourceError(path, l.number, "the layer starts after the end of the effect");
      r.layers.push_back(y);
    } else {
      throw SourceError(path, l.number, "unknown statement \"" + w[0] + "\"");
    }
  }
  if (r.layers.empty()) throw SourceError(path, 1, "the recipe has no layers");
  return r;
}

std::vector<double> Synthesise(const Recipe& r) {
  const size_t n = static_cast<size_t>(r.length * r.rate);
  std::vector<double> out(n, 0.0);
  uint64_t state = r.seed * 2654435761u + 0x9E3779B97F4A7C15ull;
  auto rnd = [&]() {  // uniform in [-1, 1)
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
  };
  const double dt = 1.0 / r.rate;
  for (const Layer& y : r.layers) {
    double lp1 = 0, lp2 = 0, hpPrev = 0, hpOut = 0, phase = 0;
    for (size_t i = static_cast<size_t>(y.at * r.rate); i < n; ++i) {
      double t = i * dt - y.at;
      double env = std::min(1.0, t / y.attack) * std::exp(-std::max(0.0, t - y.attack) / y.decay);
      // Sweeps move exponentially from their start to their end over the decay.
      double k = std::min(1.0, t / (3 * y.decay));
      double s;
      if (y.noise) {
        double cut = y.cut.from * std::pow(y.cut.to / y.cut.from, k);
        double a = 1 - std::exp(-2 * M_PI * cut * dt);
        double x = rnd();
        if (y.crackle > 0 && (rnd() + 1) / 2 < y.crackle * dt) x += 6 * rnd();
        lp1 += a * (x - lp1);  // two one-pole low-passes: 12 dB an octave
        lp2 += a * (lp1 - lp2);
        s = lp2 * std::sqrt(std::max(1.0, 4000.0 / cut));  // keep low cut-offs audible
        if (y.high > 0) {
          double rc = 1 / (2 * M_PI * y.high);
          hpOut = rc / (rc + dt) * (hpOut + s - hpPrev);
          hpPrev = s;
          s = hpOut;
        }
        if (y.rumble > 0) s *= 0.65 + 0.35 * std::sin(2 * M_PI * y.rumble * t);
      } else {
        double f = y.freq.from * std::pow(y.freq.to / y.freq.from, k);
        phase += 2 * M_PI * f * dt;
        s = std::sin(phase);
        for (size_t h = 0; h < y.overtones.size(); ++h) s += y.overtones[h] * std::sin((h + 2) * phase);
      }
      out[i] += y.gain * env * s;
    }
  }
  // A short fade at the end so that the effect never stops with a click.
  size_t fade = std::min(n, static_cast<size_t>(0.01 * r.rate));
  for (size_t i = 0; i < fade; ++i) out[n - 1 - i] *= static_cast<double>(i) / fade;
  double top = 0;
  for (double x : out) top = std::max(top, std::fabs(x));
  if (top > 0)
    for (double& x : out) x *= r.peak / top;
  return out;
}

std::string EncodeWav(const std::vector<double>& s, int rate) {
  std::string v;
  auto put32 = [&](uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<char>(x >> (8 * i)));
  };
  auto put16 = [&](uint16_t x) {
    v.push_back(static_cast<char>(x & 0xFF));
    v.push_back(static_cast<char>(x >> 8));
  };
  const uint32_t data = static_cast<uint32_t>(s.size() * 2);
  v += "RIFF";
  put32(36 + data);
  v += "WAVEfmt ";
  put32(16);
  put16(1);  // PCM
  put16(1);  // mono
  put32(static_cast<uint32_t>(rate));
  put32(static_cast<uint32_t>(rate) * 2);
  put16(2);
  put16(16);
  v += "data";
  put32(data);
  for (double x : s) {
    long q = std::lround(std::clamp(x, -1.0, 1.0) * 32767);
    put16(static_cast<uint16_t>(static_cast<int16_t>(q)));
  }
  return v;
}

}  // namespace

void BuildSounds(const std::string& src, const std::string& out) {
  static const std::pair<const char*, const char*> effects[] = {
      {"expl.txt", "EXPL.WAV"}, {"expl_a.txt", "EXPL_A.WAV"}, {"expl_m.txt", "EXPL_M.WAV"}, {"news.txt", "NEWS.WAV"}};
  for (auto [recipe, name] : effects) {
    Recipe r = ReadRecipe(src + "/sounds/" + recipe);
    WriteOut(out, name, EncodeWav(Synthesise(r), r.rate));
  }
}

}  // namespace dz::av
