// Map and game images between two whole games on their own machine
// threads over the in-memory network: the master loads MAP01 (or a saved
// game, with a full state for the partner first) and the partner's set-up
// code handler receives it, at 10% loss with duplication and reordering,
// and both end with the same tables. A hostile sender's images (a damaged
// block, a short image, lengths that do not fit, more blocks than
// announced) are answered as the protocol says, and every refused one
// leaves the partner's tables as they were; a full state from the partner
// changes nothing on the master.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corps/corps_slots.h"
#include "corps/gamefile_load.h"
#include "corps/mapsetup.h"
#include "game/game.h"
#include "game/headless.h"
#include "game/prep_scene.h"
#include "game/table_binding.h"
#include "link/session/game_link.h"
#include "link/setup/image_transfer.h"
#include "link/session/link_bytes.h"
#include "link/session/link_dialogs.h"
#include "link/link_rig.h"
#include "link/session/peer_handshake.h"
#include "link/setup/setup_codes.h"
#include "link/twin_link.h"
#include "platform/files.h"
#include "records/game_settings.h"
#include "shell/link_iface.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/page_png.h"
#include "shell/pages.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "support/twin_machines.h"
#include "link/twin_session.h"

namespace dz::link {
namespace {

using test::OtherPlayer;
using test::WaitFor;

constexpr int kHost = 0, kGuest = 1;
constexpr uint8_t kHostStamp[6] = {26, 12, 19, 8, 0, 0};
constexpr uint8_t kGuestStamp[6] = {26, 12, 20, 9, 30, 0};

// The tables the two machines must agree on.
struct Tables {
  std::vector<uint8_t> header, armies, cities, terrain, flags, zones, units, news;
  int ownArmy = -1, localRecord = -1, setupFlags = -1;
  bool operator==(const Tables&) const = default;
};
Tables Snapshot() {
  const GameFileTables& t = GameTables().files.live;
  auto bytes = [](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
  };
  Tables s;
  s.header = bytes(t.header, sizeof *t.header);
  s.armies = bytes(t.armies, kArmyTableSize);
  s.cities = bytes(t.cities, sizeof *t.cities);
  s.terrain = bytes(t.map->terrain, kMapCells);
  s.flags = bytes(t.map->flags, kMapCells);
  s.zones = bytes(t.zones, sizeof *t.zones);
  s.units = bytes(t.units, sizeof *t.units);
  s.news = bytes(t.newsLog, kNewsLogBytes);
  s.ownArmy = SettingsRecord(t.settings).ownArmy;
  s.localRecord = t.side->localRecordNumber;
  s.setupFlags = t.side->setupProgressFlags;
  return s;
}

UserCorpsHeader MakeCorps(const std::string& dir, const char* name, const uint8_t (&stamp)[6], bool write) {
  std::vector<uint8_t> cat;
  EXPECT_TRUE(ReadWholeFile(dir + "UNIT.RQA", cat));
  const auto offers = ReadWeaponTypeOffers(cat);
  UserCorpsHeader h;
  BuildNewCorpsHeader(h, name, "PLAYER", stamp, false, false, cat, offers.empty() ? 0 : offers[0].k);
  if (write) {
    UserUnitRecord hq;
    EXPECT_TRUE(MakeFirstUnit(h, cat, GameWorld().unitTypes, hq));
    UserCorpsFile f;
    BuildNewCorpsFile(f, h, &hq);
    EXPECT_TRUE(WriteCorpsFile(dir, kWorkingCorpsFile, f));
  }
  return h;
}

// One machine: a copy of the game folder, the catalogues, its own corps,
// optionally a game loaded before the link (load), then the session made or
// joined and the link session connected (what the connection dialogs leave
// behind) in link mode 1 or 2.
struct Player {
  dz::test::TempDir dir;
  std::optional<test::TwinNet::Play> service;

  bool Start(dz::test::Machine& m, test::TwinNet& tnet, bool host, const std::function<void()>& load) {
    dz::test::CopyShippedGame(dir.path());
    dz::test::OpenGameWindow(m.host);
    Shell().gameDirectory = Shell().dataDirectory = Shell().userDirectory = Shell().programDirectory = dir.path();
    TableBinding& b = GameTables();
    b.world->dataDirectory = dir.path();
    EXPECT_EQ(LoadCatalogues(b), 0);
    if (load) load();
    *b.files.live.corps = MakeCorps(dir.path(), host ? "HOSTCORPS" : "GUESTCORPS", host ? kHostStamp : kGuestStamp, true);
    service.emplace(tnet.Make(host ? "host" : "guest", m.host));
    NetPlay* play = service->get();
    if (!test::ConnectTwoPlayers(m, *play, host)) return false;
    // Without the preparation scene: none of its answers to the codes.
    SetupCodeActions& a = GamePart().linkSession.SetupActions();
    a.mapTaken = {};
    a.stage = {};
    a.drawLamp = {};
    return true;
  }
};

// Serves the set-up codes as the preparation screen's loop does until the
// map hook ran (its result into result) or the limit passed.
void ServeCodesUntilImage(dz::test::Machine& m, int& result, int64_t limitMs = 120000) {
  GamePart().linkSession.SetupActions().receiveMap = [&result](GameLink&, int) {
    result = ReceiveMapFromPeer(GamePart().imageTransfer);
    return result == 0;
  };
  WaitFor(m, [&] {
    Link().PollLinkCodes();
    if (Link().LinkCodePending()) Link().HandleLinkCode(0);
    return result != -100;
  }, limitMs);
}

MemFaults Lossy() {
  MemFaults f;
  f.loss = 0.1;
  f.duplicate = 0.05;
  f.reorder = 0.1;
  f.delayMs = 3;
  return f;
}

struct TransferRun {
  Tables host, guestBefore, guest;
  int sent = -100, received = -100;
  size_t blocks = 0;     // of the image the master sent
  int mostBoxesDone = 0;  // the partner's transfer boxes seen done at once
  int64_t guestDoneMs = -1;
  std::string errors;
};

// The whole transfer of what hostLoad loads on the master; before its image
// the master may send a full state for the partner (fullFor: the header
// and news area to send, empty: none).
TransferRun RunTransfer(const std::function<void()>& hostLoad, bool viaLoader, const MemFaults& faults,
                std::function<void(std::vector<uint8_t>& full)> fullState = {}) {
  TransferRun run;
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins, 11);
  tnet.Net().SetFaults(faults);
  bool done[2] = {};
  twins.AddMachine([&](dz::test::Machine& m) {
    Player me;
    ASSERT_TRUE(me.Start(m, tnet, true, viaLoader ? std::function<void()>{} : hostLoad));
    TableBinding& b = GameTables();
    if (fullState) {
      std::vector<uint8_t> full;
      fullState(full);
      ASSERT_EQ(full.size(), kFullStateBlockBytes);
      GameFileHeader h;
      LoadRecord(h, full.data());
      b.files.services->SendFullState(h, full.data() + 256, full.data() + 256 + kNewsAreaBytes);
    }
    if (viaLoader) {
      hostLoad();
      run.sent = PrepareLoadedMap(b.files);
    } else {
      run.sent = b.files.services->SendMapToPeer();
    }
    run.host = Snapshot();
    run.blocks = (GamePart().imageTransfer.lastCodedLength + kTransferBlockBytes - 1) / kTransferBlockBytes;
    done[kHost] = true;
    WaitFor(m, [&] { return done[kGuest]; });
  });
  twins.AddMachine([&](dz::test::Machine& m) {
    Player me;
    ASSERT_TRUE(me.Start(m, tnet, false, {}));
    run.guestBefore = Snapshot();
    // The transfer boxes on page 0: one a block, 8 pixels apart from
    // column 21 of row 126, filled in game colour 1 once taken.
    bool saved = false;
    m.host.eachPass = [&] {
      const ScreenPage& page = Pages().page[0];
      int boxes = 0;
      for (int i = 0; i < 40; ++i) {
        const int x = 21 * 8 + 8 * i;
        boxes += page.At(x, 126) == GameColourToPalette(15) && page.At(x + 3, 126 + 4) == GameColourToPalette(1);
      }
      run.mostBoxesDone = std::max(run.mostBoxesDone, boxes);
      if (!saved && boxes >= 6 && std::getenv("DZ_PAGE_PNG_DIR")) {
        uint32_t colours[256];
        std::memcpy(colours, Pages().colourTable, sizeof colours);
        for (int c = 0; c < 16; ++c) colours[GameColourToPalette(c)] = kStartupColourTable[c];
        saved = dz::test::WritePagePng(page, colours,
                                       std::string(std::getenv("DZ_PAGE_PNG_DIR")) + "/partner_transfer_boxes.png");
      }
    };
    ServeCodesUntilImage(m, run.received);
    m.host.eachPass = {};
    run.guest = Snapshot();
    run.guestDoneMs = m.host.NowMs();
    done[kGuest] = true;
    WaitFor(m, [&] { return done[kHost]; });
  });
  twins.Run();
  run.errors = twins.StopReason() + twins.Error(kHost) + twins.Error(kGuest);
  return run;
}

void ExpectSameWorld(const Tables& a, const Tables& b, bool flags) {
  EXPECT_EQ(a.header, b.header);
  EXPECT_EQ(a.armies, b.armies);
  EXPECT_EQ(a.cities, b.cities);
  EXPECT_EQ(a.terrain, b.terrain);
  EXPECT_EQ(a.zones, b.zones);
  EXPECT_EQ(a.units, b.units);
  if (flags) {
    EXPECT_EQ(a.flags, b.flags);
  }
}

TEST(ImageTransferTwin, TheMastersMapLoadArrivesWholeOnThePartnerAtTenPercentLoss) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  for (const MemFaults& faults : {MemFaults{}, Lossy()}) {
    SCOPED_TRACE(faults.loss > 0 ? "lossy" : "clean");
    const TransferRun run = RunTransfer(
        [] {
          TableBinding& b = GameTables();
          ASSERT_EQ(LoadMapOrGameFile(b.files, Shell().dataDirectory, 1), 0);
        },
        true, faults);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.sent, 0);
    EXPECT_EQ(run.received, 0);
    ExpectSameWorld(run.host, run.guest, true);
    EXPECT_NE(run.guest.units, run.guestBefore.units);
    EXPECT_EQ(run.host.setupFlags, 7);
    EXPECT_EQ(run.guest.setupFlags, 7);
    EXPECT_EQ(run.guest.localRecord, 2);
    EXPECT_GT(run.blocks, 1u);
    EXPECT_EQ(static_cast<size_t>(run.mostBoxesDone), run.blocks) << "the partner's boxes filled";
  }
}

// A saved game of MAP01 after two hours of computer against computer.
std::string SavedGame(const dz::test::TempDir& dir) {
  HeadlessOptions o;
  o.dataDirectory = dz::test::ShippedGameDir();
  o.allAutomatic = true;
  o.seed = 5;
  o.minutes = 120;
  o.saveFile = dir.File("MAP45.RQA");
  Game g;
  const HeadlessResult r = RunHeadless(o);
  EXPECT_EQ(r.status, 0) << r.message;
  return o.saveFile;
}

TEST(ImageTransferTwin, ASavedGameArrivesWithItsNewsAndAFullStateSentFirstGivesThePartnerItsOwnRecord) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  dz::test::TempDir saves;
  const std::string file = SavedGame(saves);
  auto load = [&file] {
    HeadlessOptions o;
    o.dataDirectory = Shell().dataDirectory;
    o.gameFile = file;
    std::string message;
    ASSERT_EQ(LoadHeadlessGame(o, message), 0) << message;
  };
  // Without a full state: the game's header, news and chat as they are.
  // Here the partner's corps is the game's player 1 (army 3): its own army
  // comes from that record.
  {
    auto loadAsPlayerOne = [&load] {
      load();
      GameFileHeader& h = *GameTables().files.live.header;
      h.player[1] = h.player[0];
      const UserCorpsHeader guest = MakeCorps(Shell().dataDirectory, "GUESTCORPS", kGuestStamp, false);
      std::memcpy(h.player[0].corpsName, guest.corpsName, 16);
      std::memcpy(h.player[0].corpsStamp, guest.creationStamp, 6);
      h.player[0].army = 3;
      h.player[0].allyArmy = 0;
      h.player[1].army = 1;
    };
    const TransferRun run = RunTransfer(loadAsPlayerOne, false, Lossy());
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.sent, 0);
    EXPECT_EQ(run.received, 0);
    ExpectSameWorld(run.host, run.guest, false);
    EXPECT_EQ(run.guest.news, run.host.news);
    EXPECT_EQ(run.guest.setupFlags, 63);
    EXPECT_EQ(run.guest.localRecord, 1);
    EXPECT_EQ(run.guest.ownArmy, 3) << "the own army from this machine's own record";
  }
  // With one: the partner keeps the full state's header (its own record
  // second, army 2) and news.
  GameFileHeader sentHeader{};
  std::vector<uint8_t> sentNews;
  const TransferRun run = RunTransfer(load, false, Lossy(), [&](std::vector<uint8_t>& full) {
    const GameFileTables& t = GameTables().files.live;
    GameFileHeader h = *t.header;
    const UserCorpsHeader guest = MakeCorps(Shell().dataDirectory, "GUESTCORPS", kGuestStamp, false);
    std::memcpy(h.player[1].corpsName, guest.corpsName, 16);
    std::memcpy(h.player[1].corpsStamp, guest.creationStamp, 6);
    h.player[1].army = 2;
    h.player[1].allyArmy = 0;
    full.assign(kFullStateBlockBytes, 0);
    StoreRecord(h, full.data());
    // The partner's news: the master's first ten events.
    std::memcpy(full.data() + 256, t.newsLog, 10 * sizeof(NewsEvent));
    StoreRecord(guest, full.data() + 256 + kNewsLogBytes + kChatLogBytes);
    sentHeader = h;
    sentNews.assign(full.data() + 256, full.data() + 256 + kNewsLogBytes);
  });
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.sent, 0);
  EXPECT_EQ(run.received, 0);
  EXPECT_EQ(run.guest.units, run.host.units);
  EXPECT_EQ(run.guest.terrain, run.host.terrain);
  EXPECT_EQ(std::memcmp(run.guest.header.data(), &sentHeader, sizeof sentHeader), 0);
  EXPECT_EQ(run.guest.news, sentNews);
  EXPECT_EQ(run.guest.localRecord, 2);
  EXPECT_EQ(run.guest.ownArmy, 2) << "the own army from this machine's own record";
}

// ---------------------------------------------------------------- a hostile sender

enum class Hostile { DamagedBlock, ShortImage, OversizeLength, LengthBytesDiffer, LongerThanAnnounced, StrayCodes, NoLength };

struct HostileRun {
  Tables guestBefore, guest, host;
  int received = -100;
  bool guestLinkUp = false;
  std::vector<int> answers;  // the codes the partner answered with
  std::string errors;
};

// The master's side written out by hand: pM, the oG handshake, then the
// blocks of MAP01's image as the case spoils them.
void SendHostile(Hostile how, std::vector<int>& answers) {
  GameLink& link = GamePart().gameLink;
  const std::vector<uint8_t> coded = CodeLinkImage(BuildLinkImage(GameTables().files.live, ImageKind::kMap));
  ASSERT_FALSE(coded.empty());
  SendLinkCode(link, kCodeMap);
  ASSERT_TRUE(SendTransferCode(link, kCodeReadyImage));
  TransferCodeReader reader;
  int c = kCodeNone;
  for (int i = 0; i < 10 && c != kCodeReadyImage; ++i) c = ReceiveTransferCode(link, reader);
  ASSERT_EQ(c, kCodeReadyImage);
  if (how == Hostile::NoLength) return;  // gives up after the handshake
  size_t n = how == Hostile::OversizeLength ? 40000 : coded.size();
  uint8_t head[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                     static_cast<uint8_t>(n >> 8)};
  if (how == Hostile::LengthBytesDiffer) head[1] ^= 1;
  for (uint8_t b : head) LinkSendByte(link, b);
  auto answer = [&] {
    const int a = ReceiveTransferCode(link, reader);
    answers.push_back(a);
    return a;
  };
  if (answer() != kCodeTaken) return;
  if (how == Hostile::StrayCodes) {
    // Codes that mean nothing here, and never a block.
    for (int i = 0; i < 100; ++i) SendTransferCode(link, kCodeTaken);
    answer();
    return;
  }
  auto sendBlock = [&](size_t i, bool damaged) {
    const size_t at = i * kTransferBlockBytes;
    const size_t size = std::min(kTransferBlockBytes, coded.size() - at);
    std::vector<uint8_t> bytes(coded.begin() + at, coded.begin() + at + size);
    const uint16_t check = BlockCheck(bytes.data(), size);
    if (damaged) bytes[size / 2] ^= 0x21;
    bytes.push_back(static_cast<uint8_t>(check));
    bytes.push_back(static_cast<uint8_t>(check >> 8));
    SendTransferCode(link, kCodeData);
    link.LinkWrite(bytes.data(), bytes.size());
    LinkSendFill(link, '0', 2);
  };
  const size_t blocks = (coded.size() + kTransferBlockBytes - 1) / kTransferBlockBytes;
  bool damagedSent = false;
  for (size_t i = 0; i < blocks;) {
    if (how == Hostile::ShortImage && i == 2) {
      SendTransferCode(link, kCodeAllDone);
      answer();
      return;
    }
    const bool damage = how == Hostile::DamagedBlock && i == 1 && !damagedSent;
    damagedSent = damagedSent || damage;
    sendBlock(i, damage);
    const int a = answer();
    if (a == kCodeResend) continue;
    if (a != kCodeTaken && a != kCodeAllDone) return;
    ++i;
  }
  if (how == Hostile::LongerThanAnnounced) {
    sendBlock(0, false);
    answer();
    return;
  }
  SendTransferCode(link, kCodeAllDone);
}

HostileRun RunHostile(Hostile how) {
  HostileRun run;
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins, 3);
  bool done[2] = {};
  twins.AddMachine([&](dz::test::Machine& m) {
    Player me;
    ASSERT_TRUE(me.Start(m, tnet, true, [] {
      ASSERT_EQ(LoadMapOrGameFile(GameTables().files, Shell().dataDirectory, 1), 0);
      ASSERT_EQ(PrepareLoadedMap(GameTables().files), 0);  // no link yet: nothing is sent
    }));
    SendHostile(how, run.answers);
    run.host = Snapshot();
    done[kHost] = true;
    WaitFor(m, [&] { return done[kGuest]; });
  });
  twins.AddMachine([&](dz::test::Machine& m) {
    Player me;
    // The partner holds a map of its own before.
    ASSERT_TRUE(me.Start(m, tnet, false, [] {
      ASSERT_EQ(LoadMapOrGameFile(GameTables().files, Shell().dataDirectory, 2), 0);
    }));
    run.guestBefore = Snapshot();
    ServeCodesUntilImage(m, run.received);
    run.guest = Snapshot();
    run.guestLinkUp = GamePart().gameLink.IsLinkConnected();
    done[kGuest] = true;
    WaitFor(m, [&] { return done[kHost]; });
  });
  twins.Run();
  run.errors = twins.StopReason() + twins.Error(kHost) + twins.Error(kGuest);
  return run;
}

TEST(ImageTransferTwin, AHostileSendersImagesAreAnsweredAsTheProtocolSaysAndRefusedOnesChangeNothing) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA", "MAP02.RQA"})) GTEST_SKIP() << "no shipped game folder";
  struct Case {
    const char* what;
    Hostile how;
    bool taken;
    int lastAnswer;
  };
  const Case cases[] = {
      {"a damaged block, sent again", Hostile::DamagedBlock, true, kCodeAllDone},
      {"a short image", Hostile::ShortImage, false, kCodeAbort},
      {"an oversize length", Hostile::OversizeLength, false, kCodeAbort},
      {"a length whose doubled bytes differ", Hostile::LengthBytesDiffer, false, kCodeAbort},
      {"an image longer than announced", Hostile::LongerThanAnnounced, false, kCodeAbort},
      {"a flood of codes that mean nothing", Hostile::StrayCodes, false, kCodeAbort},
      {"no length after the handshake", Hostile::NoLength, false, kCodeNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HostileRun run = RunHostile(c.how);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(run.guestLinkUp);
    if (c.lastAnswer != kCodeNone) {
      ASSERT_FALSE(run.answers.empty());
      EXPECT_EQ(run.answers.back(), c.lastAnswer);
    }
    if (c.taken) {
      EXPECT_EQ(run.received, 0);
      EXPECT_NE(std::find(run.answers.begin(), run.answers.end(), kCodeResend), run.answers.end());
      ExpectSameWorld(run.host, run.guest, true);
    } else {
      EXPECT_EQ(run.received, -1);
      EXPECT_TRUE(run.guest == run.guestBefore) << "the partner's tables changed";
    }
  }
}

TEST(ImageTransferTwin, AFullStateFromThePartnerChangesNothingOnTheMaster) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  Tables before, after;
  int accepted = -1;
  bool sent = false, done[2] = {};
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins, 5);
  twins.AddMachine([&](dz::test::Machine& m) {
    Player me;
    ASSERT_TRUE(me.Start(m, tnet, true, [] {
      ASSERT_EQ(LoadMapOrGameFile(GameTables().files, Shell().dataDirectory, 1), 0);
    }));
    before = Snapshot();
    WaitFor(m, [&] { return sent; });
    WaitFor(m, [] { return false; }, 3000);  // the message has long arrived
    after = Snapshot();
    accepted = GamePart().imageTransfer.fullStatesAccepted + (GamePart().gameLink.FullStateReceived() ? 100 : 0);
    done[kHost] = true;
  });
  twins.AddMachine([&](dz::test::Machine& m) {
    Player me;
    ASSERT_TRUE(me.Start(m, tnet, false, {}));
    // A full state naming the master's own corps, as if for it.
    std::vector<uint8_t> full(kFullStateBlockBytes, 0);
    GameFileHeader h{};
    std::memcpy(h.magic, "RQb-GAME", 8);
    const UserCorpsHeader hostCorps = MakeCorps(Shell().dataDirectory, "HOSTCORPS", kHostStamp, false);
    std::memcpy(h.player[1].corpsName, hostCorps.corpsName, 16);
    std::memcpy(h.player[1].corpsStamp, hostCorps.creationStamp, 6);
    StoreRecord(h, full.data());
    StoreRecord(hostCorps, full.data() + 256 + kNewsLogBytes + kChatLogBytes);
    EXPECT_EQ(GamePart().gameLink.SendFullState(full.data()), 1);
    sent = true;
    WaitFor(m, [&] { return done[kHost]; });
  });
  twins.Run();
  EXPECT_EQ(twins.StopReason() + twins.Error(kHost) + twins.Error(kGuest), "");
  EXPECT_TRUE(before == after);
  EXPECT_EQ(accepted, 0);
}

// A set-up record damaged on the way is asked for again with eM and its
// kind, and the sender's set-up code handler sends it once more.
TEST(ImageTransferTwin, ADamagedSetupRecordIsAskedForAgainAndTakenTheSecondTime) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  std::vector<uint8_t> hostArmy, guestArmy, guestBefore;
  bool done[2] = {};
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins, 9);
  tnet.Net().SetFaults(Lossy());
  auto serve = [] {
    Link().PollLinkCodes();
    if (Link().LinkCodePending()) Link().HandleLinkCode(0);
  };
  twins.AddMachine([&](dz::test::Machine& m) {
    Player me;
    ASSERT_TRUE(me.Start(m, tnet, true, [] {
      ASSERT_EQ(LoadMapOrGameFile(GameTables().files, Shell().dataDirectory, 1), 0);
    }));
    uint8_t* army = GameTables().files.live.armies + sizeof(ArmyRecord);  // army 2
    ArmyRecord r;
    LoadRecord(r, army);
    r.funds = 123456;
    StoreRecord(r, army);
    hostArmy.assign(army, army + sizeof(ArmyRecord));
    // sM, kind 2, the record with one byte spoilt under its check.
    GameLink& link = GamePart().gameLink;
    std::vector<uint8_t> bytes = hostArmy;
    const uint16_t check = BlockCheck(bytes.data(), bytes.size());
    bytes[30] ^= 0x08;
    bytes.push_back(static_cast<uint8_t>(check));
    bytes.push_back(static_cast<uint8_t>(check >> 8));
    SendLinkCode(link, kCodeSetupRecord);
    LinkSendByte(link, 2);
    link.LinkWrite(bytes.data(), bytes.size());
    // The eM comes to this machine's handler, which sends the record again.
    WaitFor(m, [&] {
      serve();
      return done[kGuest];
    });
    done[kHost] = true;
  });
  twins.AddMachine([&](dz::test::Machine& m) {
    Player me;
    ASSERT_TRUE(me.Start(m, tnet, false, [] {
      ASSERT_EQ(LoadMapOrGameFile(GameTables().files, Shell().dataDirectory, 1), 0);
    }));
    const uint8_t* army = GameTables().files.live.armies + sizeof(ArmyRecord);
    guestBefore.assign(army, army + sizeof(ArmyRecord));
    WaitFor(m, [&] {
      serve();
      return !hostArmy.empty() && std::equal(hostArmy.begin(), hostArmy.end(), army);
    });
    guestArmy.assign(army, army + sizeof(ArmyRecord));
    done[kGuest] = true;
    WaitFor(m, [&] { return done[kHost]; });
  });
  twins.Run();
  EXPECT_EQ(twins.StopReason() + twins.Error(kHost) + twins.Error(kGuest), "");
  EXPECT_NE(guestBefore, hostArmy);
  EXPECT_EQ(guestArmy, hostArmy);
}

// The partner's news and chat copies and its finished army land in the
// master's link tables, but only for the army its player record named.
TEST(ImageTransferTwin, NewsCopiesAndFinishedArmiesAreTakenOnlyForThePartnersOwnArmy) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  std::vector<uint8_t> newsBlocks, chatLogs;
  LinkPlayerTable table{};
  int copies = -1;
  bool sent = false, done = false;
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins, 13);
  twins.AddMachine([&](dz::test::Machine& m) {
    Player me;
    ASSERT_TRUE(me.Start(m, tnet, true, {}));
    WaitFor(m, [&] { return sent; });
    WaitFor(m, [] { return false; }, 3000);
    const GameFileLink& l = GameTables().files.link;
    newsBlocks.assign(l.armyNewsBlocks, l.armyNewsBlocks + 4 * kNewsAreaBytes);
    chatLogs.assign(l.armyChatLogs, l.armyChatLogs + 4 * kChatLogBytes);
    std::memcpy(&table, l.linkTable, sizeof table);
    copies = GamePart().imageTransfer.newsCopiesReceived;
    done = true;
  });
  twins.AddMachine([&](dz::test::Machine& m) {
    Player me;
    ASSERT_TRUE(me.Start(m, tnet, false, {}));
    GameLink& link = GamePart().gameLink;
    LinkPlayerRecord r{};
    std::memcpy(r.corpsName, "GUESTCORPS", 10);
    r.army = 2;
    link.SendPlayerRecord(reinterpret_cast<const uint8_t*>(&r));
    std::vector<uint8_t> news(kNewsAreaBytes, 0), chat(kChatBufferBytes, 0);
    chat[0] = 'A';
    link.SendNewsAndGameBlock(1, news.data(), chat.data());  // army 2: its own
    chat[0] = 'B';
    link.SendNewsAndGameBlock(2, news.data(), chat.data());  // army 3: not its own
    link.SendArmyDone(3);
    link.SendArmyDone(2);
    sent = true;
    WaitFor(m, [&] { return done; });
  });
  twins.Run();
  EXPECT_EQ(twins.StopReason() + twins.Error(kHost) + twins.Error(kGuest), "");
  ASSERT_EQ(chatLogs.size(), 4 * kChatLogBytes);
  EXPECT_EQ(chatLogs[1 * kChatLogBytes], 'A');
  EXPECT_EQ(chatLogs[2 * kChatLogBytes], 0) << "another army's copy";
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(table.player[1].armyDone.get(), 1u);
  EXPECT_EQ(table.player[2].armyDone.get(), 0u) << "another army finished";
}

// The whole way through both preparation screens: connected by the
// game-mode popup and the dialogs, the master runs the map step (Space) and
// picks MAP01 from the list; its load sends the map, the partner's screen
// takes it in its main loop and marks the map step done; both then hold
// the same world.
struct PrepRun {
  Tables tables;
  int64_t connectedMs = -1, mapMs = -1;
  std::string error;
};

void PrepareAndLoad(dz::test::Machine& m, test::TwinNet& tnet, bool host, PrepRun& out, int64_t (&connected)[2],
                    int64_t (&mapped)[2]) {
  Player me;
  const std::string dir = me.dir.path();
  dz::test::CopyShippedGame(dir);
  dz::test::OpenGameWindow(m.host);
  Shell().gameDirectory = Shell().dataDirectory = Shell().userDirectory = Shell().programDirectory = dir;
  Shell().networkAvailable = 1;
  TableBinding& b = GameTables();
  b.world->dataDirectory = dir;
  ASSERT_EQ(LoadCatalogues(b), 0);
  *b.files.live.corps = MakeCorps(dir, host ? "HOSTCORPS" : "GUESTCORPS", host ? kHostStamp : kGuestStamp, true);
  ASSERT_TRUE(WriteCorpsFile(dir, CorpsSlotFileName(1), [&] {
    UserCorpsFile f;
    EXPECT_EQ(ReadCorpsFile(dir, kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
    return f;
  }()));
  b.settings()->setupProgress = kSetupCorps;
  b.settings()->devices = 2;
  const auto served = tnet.ServeGame(GamePart().netPlay, host ? "host" : "guest", m.host);
  const int mine = host ? kHost : kGuest;
  m.host.AtMs(1000).Key(HostKey::Space);
  m.host.QueuePopupAnswer(host ? 33001 : 33002);
  if (host) m.host.DialogType(kCreateGameDialog, kDialogNameEdit, "Room").DialogButton(kCreateGameDialog, kDialogOk);
  bool answered = false, mapAsked = false, quitQueued = false;
  m.host.eachPass = [&] {
    if (!answered) {
      if (host) {
        dz::test::RecordedDialog* d = m.host.OpenDialogOf(kHostWaitDialog);
        if (d && d->Control(kDialogStart)->enabled) {
          d->events.push_back({DialogEventKind::Button, kDialogStart});
          answered = true;
        }
      } else if (dz::test::RecordedDialog* d = m.host.OpenDialogOf(kJoinGameDialog)) {
        DialogControl* list = d->Control(kDialogSessionList);
        const auto row = std::find(list->rows.begin(), list->rows.end(), "Room");
        if (row != list->rows.end()) {
          list->selection = static_cast<int>(row - list->rows.begin());
          d->events.push_back({DialogEventKind::Enter, 0});
          answered = true;
        }
      }
      return;
    }
    if (connected[mine] < 0 && LinkMode() != 0 && (b.side.setupProgressFlags & kSetupMode)) {
      connected[mine] = m.host.NowMs();
      out.connectedMs = connected[mine];
    }
    const bool both = connected[kHost] >= 0 && connected[kGuest] >= 0;
    if (host && both && !mapAsked) {
      // The map step, then MAP01: the list's first row.
      mapAsked = true;
      const int64_t t = m.host.NowMs() + 1000;
      m.host.AtMs(t).Key(HostKey::Space);
      m.host.AtMs(t + 1500).MoveTo(201, 65);
      m.host.AtMs(t + 1800).Click(0, 201, 65);
    }
    if (mapped[mine] < 0 && (b.side.setupProgressFlags & kSetupMap)) {
      mapped[mine] = m.host.NowMs();
      out.mapMs = mapped[mine];
      out.tables = Snapshot();
    }
    if (!quitQueued && mapped[kHost] >= 0 && mapped[kGuest] >= 0) {
      quitQueued = true;
      m.host.AtMs(m.host.NowMs() + (host ? 3000 : 1000)).Quit();
    }
  };
  try {
    RunGameSetupScene();
  } catch (const QuitException&) {
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  m.host.eachPass = {};
}

TEST(ImageTransferTwin, TheMastersMapStepOnItsPreparationScreenGivesThePartnersScreenTheSameMap) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  PrepRun side[2];
  int64_t connected[2] = {-1, -1}, mapped[2] = {-1, -1};
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins, 17);
  tnet.Net().SetFaults(Lossy());
  twins.AddMachine([&](dz::test::Machine& m) { PrepareAndLoad(m, tnet, true, side[kHost], connected, mapped); });
  twins.AddMachine([&](dz::test::Machine& m) { PrepareAndLoad(m, tnet, false, side[kGuest], connected, mapped); });
  twins.Run();
  EXPECT_EQ(twins.StopReason() + twins.Error(kHost) + twins.Error(kGuest), "");
  EXPECT_EQ(side[kHost].error, "");
  EXPECT_EQ(side[kGuest].error, "");
  ASSERT_GE(side[kHost].mapMs, 0) << "the master's map step never finished";
  ASSERT_GE(side[kGuest].mapMs, 0) << "the partner never took the map";
  ExpectSameWorld(side[kHost].tables, side[kGuest].tables, true);
  EXPECT_EQ(side[kGuest].tables.localRecord, 2);
  EXPECT_NE(side[kGuest].tables.units, std::vector<uint8_t>(sizeof(UnitTable), 0));
  EXPECT_GE(side[kGuest].mapMs, side[kHost].connectedMs);
}

}  // namespace
}  // namespace dz::link
