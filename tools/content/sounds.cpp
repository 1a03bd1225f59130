// The sound effects, synthesised: noise bursts with envelopes for the three
// explosions and a two-note chime for the news pop-up. 22050 Hz, 16-bit PCM.
#include <algorithm>
#include <cmath>

#include "content.h"

namespace dz::content {

namespace {

// Each effect is built as floats in memory, one value per sample at this rate, and EncodeWav turns
// the list into a mono 16-bit WAV image that BuildSounds writes out. Blast scales its own result
// to a fixed peak, while Chime sets its level by constants.
constexpr int kRate = 22050;

std::vector<uint8_t> EncodeWav(const std::vector<float>& s) {
  std::vector<uint8_t> v;
  auto put32 = [&](uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  auto put16 = [&](uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
  };
  // Two bytes per sample. The size after RIFF counts all that follows it, 36 header bytes plus the
  // data: 1.2 seconds give 26460 samples, 52920 data bytes and a size of 52956.
  uint32_t data = static_cast<uint32_t>(s.size() * 2);
  v.insert(v.end(), {'R', 'I', 'F', 'F'});
  put32(36 + data);
  v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(16);
  put16(1);
  put16(1);
  put32(kRate);
  put32(kRate * 2);
  put16(2);
  put16(16);
  v.insert(v.end(), {'d', 'a', 't', 'a'});
  put32(data);
  // Clamping first keeps the product inside the int16_t range. The step through int16_t gives
  // negative samples their two's complement bits before put16 splits them.
  for (float x : s) put16(static_cast<uint16_t>(static_cast<int16_t>(std::clamp(x, -1.0f, 1.0f) * 30000)));
  return v;
}

// Noise through a one-pole low-pass whose cut-off falls over time, with a
// fast attack and an exponential decay; `crack` adds a bright first burst.
std::vector<float> Blast(double seconds, double cutStart, double cutEnd, double decay, double crack, uint64_t seed) {
  Rng rng(seed);
  int n = static_cast<int>(seconds * kRate);
  std::vector<float> out(n);
  double lp = 0, lp2 = 0;
  for (int i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / kRate;
    double cut = cutEnd + (cutStart - cutEnd) * std::exp(-t * 6);
    // Converts the cut-off into the share of the gap closed per sample: 2500 Hz gives about 0.51,
    // 250 Hz about 0.07.
    double a = 1 - std::exp(-2 * M_PI * cut / kRate);
    double noise = rng.Unit() * 2 - 1;
    lp += a * (noise - lp);
    lp2 += a * (lp - lp2);
    double env = std::min(1.0, t / 0.004) * std::exp(-t * decay);
    double hi = crack * std::exp(-t * 60) * noise;
    // A low thump under the noise.
    double thump = 0.6 * std::sin(2 * M_PI * (55 - 30 * t) * t) * std::exp(-t * 9);
    out[i] = static_cast<float>((lp2 * 2.2 + hi + thump) * env);
  }
  float peak = 0;
  for (float x : out) peak = std::max(peak, std::fabs(x));
  // An all-zero or empty result has no peak to divide by and is left as it is.
  if (peak > 0)
    for (float& x : out) x = x / peak * 0.9f;
  return out;
}

std::vector<float> Chime() {
  int n = static_cast<int>(0.7 * kRate);
  std::vector<float> out(n);
  const double f1 = 880.0, f2 = 1318.5;
  for (int i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / kRate;
    double a = std::sin(2 * M_PI * f1 * t) + 0.3 * std::sin(4 * M_PI * f1 * t);
    // The second note counts its phase from 0.18 s, so it enters at zero without a click while the
    // first still fades.
    double b = t > 0.18 ? std::sin(2 * M_PI * f2 * (t - 0.18)) + 0.3 * std::sin(4 * M_PI * f2 * (t - 0.18)) : 0;
    double ea = std::min(1.0, t / 0.005) * std::exp(-t * 7);
    double eb = t > 0.18 ? std::min(1.0, (t - 0.18) / 0.005) * std::exp(-(t - 0.18) * 5) : 0;
    out[i] = static_cast<float>(0.45 * (a * ea + b * eb));
  }
  return out;
}

}  // namespace

void BuildSounds(Context& ctx) {
  WriteOut(ctx.out, "EXPL.WAV", EncodeWav(Blast(1.2, 2500, 250, 3.5, 0.5, 1)));
  WriteOut(ctx.out, "EXPL_A.WAV", EncodeWav(Blast(1.8, 1800, 120, 2.2, 0.3, 2)));
  WriteOut(ctx.out, "EXPL_M.WAV", EncodeWav(Blast(0.9, 4000, 400, 5.0, 0.8, 3)));
  WriteOut(ctx.out, "NEWS.WAV", EncodeWav(Chime()));
}

}  // namespace dz::content
