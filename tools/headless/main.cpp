// dodizo-headless: runs the world of a shipped map or a saved game for a
// number of game minutes with no display, as fast as the machine allows.
//
//   dodizo-headless [--dir GAMEFOLDER] [--map N | --game FILE] [--seed S]
//                   [--minutes N] [--orders EVERY] [--check all|served|none]
//                   [--auto] [--aboard] [--days N] [--out FILE] [--save FILE]
//                   [--quiet]
//
// --auto hands every army to the computer player (computer against
// computer, no scripted orders); --aboard fills the carriers with units of
// their army around them before the run; --days N runs at most N game days (the
// same as --minutes 1440N). The run stops early when the game ends.
// --save FILE writes the game at the end as a saved game, which --game
// loads again to go on with it.
//
// A corps plays as the player's army with --user DIR --slot N: the slot
// file DIR/USR_UNTn.RQA (--new-corps [TYPE] writes a fresh corps of
// catalogue weapon type TYPE, default 0, there first), --buy spends its
// funds by the buy rule (keeping --reserve FUNDS), --army N claims country
// N (default 1); every corps unit is automatic, and the result is booked
// into the corps files when the game ends or the minutes are up (then as a
// withdrawal). A second line reports the corps: "corps won|lost funds
// BEFORE SORTIE AFTER bought N placed N survived N destroyed N". Status 3
// also when the corps cannot sortie (the message says why).
//
// Prints one line: minutes run, units served, units that moved, the end
// code (-1: the game went on), the hash of the final tables and the game
// minutes per second; --out writes the final tables. Exit status 0, 1 when
// the input cannot be loaded or the save cannot be written, 2 when a record
// failed its check, 3 on bad arguments.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/game.h"
#include "game/headless.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: dodizo-headless [--dir GAMEFOLDER] [--map N | --game FILE] [--seed S] [--minutes N]\n"
               "                       [--orders EVERY] [--check all|served|none] [--auto] [--aboard] [--days N]\n"
               "                       [--out FILE] [--save FILE] [--quiet]\n"
               "                       [--user DIR --slot N [--new-corps [TYPE]] [--buy] [--reserve FUNDS] [--army N]]\n");
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  dz::HeadlessOptions o;
  o.dataDirectory = ".";
  std::string out;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--quiet") {
      quiet = true;
      continue;
    }
    if (a == "--auto") {
      o.allAutomatic = true;
      continue;
    }
    if (a == "--buy") {
      o.corps.buy = true;
      continue;
    }
    if (a == "--new-corps") {
      o.corps.newCorps = true;
      if (i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9') o.corps.newCorpsType = std::atoi(argv[++i]);
      if (o.corps.newCorpsType < 0 || o.corps.newCorpsType > 12) return Usage();
      continue;
    }
    if (a == "--aboard") {
      o.aboard = true;
      continue;
    }
    if (!(v = value())) return Usage();
    if (a == "--dir") o.dataDirectory = v;
    else if (a == "--map") o.mapNumber = std::atoi(v);
    else if (a == "--game") o.gameFile = v;
    else if (a == "--seed") o.seed = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    else if (a == "--minutes") o.minutes = std::atoi(v);
    else if (a == "--days") {
      // The time limit ends every game within 1000 days.
      const int days = std::atoi(v);
      if (days < 0 || days > 1000) return Usage();
      o.minutes = days * 1440;
    }
    else if (a == "--orders") o.orderEvery = std::atoi(v);
    else if (a == "--out") out = v;
    else if (a == "--save") o.saveFile = v;
    else if (a == "--user") o.corps.userDirectory = v;
    else if (a == "--slot") o.corps.slot = std::atoi(v);
    else if (a == "--army") o.corps.army = std::atoi(v);
    else if (a == "--reserve") o.corps.reserve = std::atoi(v);
    else if (a == "--check") {
      const std::string c = v;
      if (c == "all") o.check = dz::HeadlessCheck::All;
      else if (c == "served") o.check = dz::HeadlessCheck::Served;
      else if (c == "none") o.check = dz::HeadlessCheck::None;
      else return Usage();
    } else {
      return Usage();
    }
  }
  if (o.minutes < 0 || o.mapNumber < 1) return Usage();
  if (o.corps.slot != 0 && (o.corps.slot < 1 || o.corps.slot > 4 || o.corps.userDirectory.empty() ||
                            o.corps.army < 1 || o.corps.army > 4 || o.corps.reserve < 0))
    return Usage();

  dz::Game game;
  const auto start = std::chrono::steady_clock::now();
  const dz::HeadlessResult r = dz::RunHeadless(o);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (r.status == 1) {
    std::fprintf(stderr, "dodizo-headless: %s\n", r.message.c_str());
    return 1;
  }
  if (!out.empty()) {
    FILE* f = std::fopen(out.c_str(), "wb");
    if (!f || std::fwrite(r.tables.data(), 1, r.tables.size(), f) != r.tables.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "dodizo-headless: cannot write %s\n", out.c_str());
      return 1;
    }
  }
  if (r.status == 3) {
    std::fprintf(stderr, "dodizo-headless: the corps cannot sortie: %s\n", r.message.c_str());
    return 3;
  }
  if (r.status == 2) std::fprintf(stderr, "dodizo-headless: record check failed at %s\n", r.message.c_str());
  if (!quiet)
    std::printf("minutes %d served %lld moved %lld end %d hash %016llx minutes/s %.0f\n", r.minutes, r.served, r.moves,
                r.endCode, static_cast<unsigned long long>(r.hash), seconds > 0 ? r.minutes / seconds : 0.0);
  if (!quiet && r.status == 0 && r.corps.booked) {
    const dz::HeadlessCorpsReport& c = r.corps;
    std::printf("corps %s funds %d %d %d bought %d placed %d survived %d destroyed %d\n", c.won ? "won" : "lost",
                c.fundsBefore, c.fundsSortie, c.fundsAfter, c.bought, c.placed, c.survived, c.destroyed);
  }
  return r.status;
}
