// A damaged settings file: the profile written by the program, cut, with
// bytes changed to line ends, brackets, equals signs and zero bytes, with
// runs overwritten, values grown to huge numbers and garbage appended.
// Whatever the text, the reader keeps it: what it writes back reads the
// same again, every key reads the same after the round trip, and a value
// the program sets reads back while the other keys keep theirs.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/ini.h"

namespace dz {
namespace {

struct Key {
  const char* section;
  const char* key;
};

// The keys the program reads.
const Key kKeys[] = {
    {"Environ", "GameSpeed"},     {"Environ", "GameEnvG"},       {"Environ", "GameEnvP"},
    {"Environ", "GameMapMode"},   {"Environ", "GameDispNews"},   {"Environ", "RichCorps"},
    {"Environ", "GameForces"},    {"Windows", "PlacementLeft"},  {"Windows", "PlacementTop"},
    {"Windows", "PlacementRight"}, {"Windows", "PlacementBottom"}, {"Windows", "Double"},
};

std::string WrittenProfile(bool crlf) {
  IniFile ini;
  ini.Parse(crlf ? "; settings\r\n" : "; settings\n");
  int v = 1;
  for (const Key& k : kKeys) ini.SetInt(k.section, k.key, v++ * 37);
  return ini.Text();
}

enum class Damage { kCut, kFlip, kRun, kValue, kAppend };

std::string Damaged(const std::string& good, Damage d, std::mt19937& g) {
  std::string t = good;
  const auto below = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(g() % n); };
  const char special[] = {'\n', '\r', '[', ']', '=', ';', '\0', ' ', '\t', '-', '9', static_cast<char>(0x82)};
  switch (d) {
    case Damage::kCut:
      t.resize(below(t.size()));
      break;
    case Damage::kFlip:
      for (size_t n = 1 + below(4); n > 0; --n)
        t[below(t.size())] = g() % 2 ? special[below(sizeof special)] : static_cast<char>(g());
      break;
    case Damage::kRun: {
      const size_t at = below(t.size());
      const size_t len = 2 + below(40);
      for (size_t i = at; i < at + len && i < t.size(); ++i) t[i] = static_cast<char>(g());
      break;
    }
    case Damage::kValue: {
      // One value becomes a huge number, a sign alone or many digits.
      const size_t eq = t.find('=', below(t.size()));
      if (eq == std::string::npos) break;
      const char* values[] = {"99999999999999999999", "-99999999999999999999", "-", "+", "2147483648",
                              "-2147483649", "0x7fffffff", "  12  34"};
      const size_t end = t.find_first_of("\r\n", eq);
      t.replace(eq + 1, (end == std::string::npos ? t.size() : end) - eq - 1, values[below(8)]);
      break;
    }
    case Damage::kAppend:
      for (size_t n = 1 + below(512); n > 0; --n) t += static_cast<char>(g());
      break;
  }
  return t;
}

TEST(IniCorruption, DamagedProfilesReadTheSameAfterEveryRoundTrip) {
  const struct {
    Damage damage;
    int count;
  } plan[] = {
      {Damage::kCut, 40}, {Damage::kFlip, 150}, {Damage::kRun, 60}, {Damage::kValue, 60}, {Damage::kAppend, 20},
  };
  uint32_t seed = 1;
  for (bool crlf : {false, true}) {
    const std::string good = WrittenProfile(crlf);
    for (const auto& p : plan) {
      std::mt19937 g(seed++);
      for (int i = 0; i < p.count; ++i) {
        const std::string text = Damaged(good, p.damage, g);
        SCOPED_TRACE(std::string(crlf ? "CRLF " : "LF ") + std::to_string(static_cast<int>(p.damage)) + " #" +
                     std::to_string(i));
        IniFile ini;
        ini.Parse(text);
        const std::string written = ini.Text();
        IniFile again;
        again.Parse(written);
        ASSERT_EQ(again.Text(), written) << "the written text reads otherwise";
        for (const Key& k : kKeys) {
          ASSERT_EQ(again.Has(k.section, k.key), ini.Has(k.section, k.key)) << k.key;
          ASSERT_EQ(again.GetString(k.section, k.key, "?"), ini.GetString(k.section, k.key, "?")) << k.key;
          ASSERT_EQ(again.GetInt(k.section, k.key, -7), ini.GetInt(k.section, k.key, -7)) << k.key;
        }
        // The program sets one value; the others stay as they read.
        const Key& set = kKeys[static_cast<size_t>(i) % std::size(kKeys)];
        ini.SetInt(set.section, set.key, 4321);
        IniFile after;
        after.Parse(ini.Text());
        ASSERT_EQ(after.GetInt(set.section, set.key, 0), 4321) << set.key;
        for (const Key& k : kKeys) {
          if (&k == &set) continue;
          ASSERT_EQ(after.GetString(k.section, k.key, "?"), again.GetString(k.section, k.key, "?")) << k.key;
        }
      }
    }
  }
}

}  // namespace
}  // namespace dz
