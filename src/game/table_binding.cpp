/*
 * Joins one world and one table directory to the game-file, renderer, news, engine and link code,
 * so that they work on the same memory. GameTables does this on its first call and hands out the
 * same binding afterwards; inside it BindTables has to come first, because the later steps take
 * their pointers from the tables it fills. The service classes lead the other way: they pass
 * requests for boxes, random numbers, redraws and link traffic on to the screen or link. Since
 * addresses are shared, a reset overwrites contents in place and needs no new binding.
 */
#include "game/table_binding.h"

#include <cstring>

#include "corps/corps_slots.h"
#include "corps/gamefile_bind.h"
#include "game/game.h"
#include "link/setup/image_transfer.h"
#include "platform/random.h"
#include "platform/stage_trace.h"
#include "screen/message_box.h"
#include "screens/news_log.h"
#include "shell/host.h"
#include "shell/res_strings.h"
#include "shell/shell_state.h"
#include "world/mapview.h"
#include "world/overview.h"
#include "screen/command_routing.h"
#include "world/renderer.h"
#include "world/weapons.h"

namespace dz {

// The directory's sizes are the tables' own sizes.
static_assert(sizeof(UnitTypeTable) == 60 * 64);
static_assert(sizeof(LandTypeTable) == 64 * 16);
static_assert(sizeof(CityTable) == 384 * 4);
// The unit table, for one, is 200 records of 88 bytes, 17600 in all; a field or padding that
// changes a record's size stops the build here.
static_assert(sizeof(UnitTable) == 200 * 88);
static_assert(sizeof(MapGrid) == 3 * 4096);
static_assert(sizeof(WeaponCacheIndex) == 48 * 4);
static_assert(sizeof(WeaponCacheData) == 48 * 256);
static_assert(sizeof(HexTileSheet) == 49408);

namespace {

uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }

// A string-table text with its first "%d" replaced by arg (UTF-8, for the
// native box).
std::string StopBoxText(int stringId, int arg) {
  std::string text = LoadResStringUtf8(stringId);
  const size_t at = text.find("%d");
  // An arg of 5 puts "5" in place of the mark, while -1 means there is no number and just cuts the
  // mark out. A text without the mark stays as it is.
  if (at != std::string::npos) text.replace(at, 2, arg == -1 ? std::string() : std::to_string(arg));
  return text;
}

}  // namespace

// ---------------------------------------------------------------- services

// The box of the screen that is showing: the game screen's on the play
// screen, else the preparation side's.
void GameFileServicesOfGame::ShowMessage(int id) {
  if (MenuRouting().ActiveScreenKind == kScreenKindGame) MapShowMessageBox(id);
  else ShowMessageBox(LoadResString(id).c_str());
}

void GameFileServicesOfGame::ShowStopBox(int id, int arg) {
  if (Host* host = CurrentHost()) host->MessageBox(StopBoxText(id, arg), "", MessageIcon::Stop, false);
}

bool GameFileServicesOfGame::LoadWeapon(int id, WeaponRecord& out) {
  // PeekWeaponRecord reports success as 0, which becomes true here; without a world the answer is
  // false and out is not touched.
  return world && PeekWeaponRecord(*world, id, out) == 0;
}

int GameFileServicesOfGame::Random() { return GameRand(); }

void GameFileServicesOfGame::RedrawMapAndOverview() { ::dz::RedrawMapAndOverview(); }

// ---- the link's side of the game files
bool GameFileServicesOfGame::IsConnected() { return GamePart().gameLink.IsLinkConnected(); }

bool GameFileServicesOfGame::IsMaster() { return GamePart().gameLink.IsLinkMaster(); }

int GameFileServicesOfGame::CountPresentPlayers() {
  link::GameLink& l = GamePart().gameLink;
  return l.IsLinkConnected() ? l.CountPresentPlayers() : 0;
}

void GameFileServicesOfGame::SendFullState(const GameFileHeader& header, const uint8_t* newsBlock,
                                           const uint8_t* chatLog) {
  link::GameLink& l = GamePart().gameLink;
  if (!l.IsLinkConnected() || !l.IsLinkMaster()) return;
  // Header, news area and chat buffer lie back to back in this order, and any bytes after them
  // stay zero. The later offsets follow from sizeof header, so a change to the header moves both.
  // The two source buffers must hold kNewsAreaBytes and kChatBufferBytes, as that much is read
  // from them whatever they contain.
  std::vector<uint8_t> block(link::kFullStateBlockBytes, 0);
  std::memcpy(block.data(), &header, sizeof header);
  std::memcpy(block.data() + sizeof header, newsBlock, link::kNewsAreaBytes);
  std::memcpy(block.data() + sizeof header + link::kNewsAreaBytes, chatLog, link::kChatBufferBytes);
  l.SendFullState(block.data());
}

int GameFileServicesOfGame::SendMapToPeer() {
  // Without a link the result is -1 and no stage mark is written; otherwise the transfer's own
  // result is returned, 0 meaning sent.
  if (!GamePart().gameLink.IsLinkConnected()) return -1;
  TraceStage("map-send");  // stage marks for whole-process runs
  const int r = link::SendMapToPeer(GamePart().imageTransfer);
  TraceStage(r == 0 ? "map-sent" : "map-send-failed");
  return r;
}

int WorldServicesOfGame::LoadHexTiles() {
  return world && tiles ? ::dz::LoadHexTiles(*tiles, world->dataDirectory) : -1;
}

void WorldServicesOfGame::ShowMessage(WorldSide side, int id) {
  if (side == WorldSide::Game)
    MapShowMessageBox(id);
  else
    ShowMessageBox(LoadResString(id).c_str());
}

void WorldServicesOfGame::SetDayNightPalette(bool) { ::dz::SetDayNightPalette(); }
void WorldServicesOfGame::RefreshMapView() {
  if (GamePart().play.running) RefreshMapViewInGame();
}
void WorldServicesOfGame::SendUnit(UnitNotice notice, int unit) { GamePart().playLink.SendUnit(notice, unit); }

void WorldServicesOfGame::StopPaletteAnimation() { ::dz::StopPaletteAnimation(); }
void WorldServicesOfGame::StartPaletteAnimation() { ::dz::StartPaletteAnimation(); }

void WorldServicesOfGame::AddNews(int kind, int unit, int x, int y, int value) {
  // Only the low byte of kind selects the case, so higher bits do not disturb it. A promotion puts
  // the unit's member count where other events carry value, and value moves two arguments on. A
  // unit number out of range, or no world, gives 0 members.
  if ((kind & 0xFF) == kNewsPromoted) {
    const int members = world && unit >= 0 && unit < kUnitCount ? world->unit(unit).members : 0;
    AddNewsEvent(kind, unit, -1, x, y, members, 0, value, 0);
  } else {
    AddNewsEvent(kind, unit, -1, x, y, value, 0, 0, 0);
  }
}

// Stores addresses and copies nothing, so w must stay in place for as long as dir is used. Entries
// not set here, such as the hex tiles and the settings, keep what they held.
void PointDirectoryAtWorld(TableDirectory& dir, WorldState& w) {
  dir.entry[kTableUnitTypes] = Bytes(&w.unitTypes);
  dir.entry[kTableLandTypes] = Bytes(&w.landTypes);
  dir.entry[kTableCities] = Bytes(&w.cities);
  dir.entry[kTableUnits] = Bytes(&w.units);
  dir.entry[kTableMapGrid] = Bytes(&w.map);
  dir.entry[kTableWeaponCacheIndex] = Bytes(&w.cache.index);
  dir.entry[kTableWeaponCacheData] = Bytes(&w.cache.data);
}

void BindTables(TableBinding& b, WorldState& w, TableDirectory& dir, const std::string& dataDirectory) {
  b.world = &w;
  b.directory = &dir;
  // The directory must point at the world before BindGameFileTables builds the live tables from
  // it. The hex tiles are not part of the world, so their entry has to be filled before this
  // function is called.
  PointDirectoryAtWorld(dir, w);
  b.tiles = reinterpret_cast<HexTileSheet*>(dir.entry[kTableHexTiles]);
  w.dataDirectory = dataDirectory;

  b.files.live = BindGameFileTables(dir, &w.deployZones, b.actionQueue, b.queueFlags, &b.side);
  b.files.link.armyNewsBlocks = b.armyNewsBlocks;
  b.files.link.armyChatLogs = b.armyChatLogs;
  b.files.unitTypes = &w.unitTypes;
  b.files.weaponCount = &w.weaponCount;
  // One settings record and one flag byte for every subsystem: the core
  // tables' settings, the world's game flags as the play state flags.
  w.settings = dir.settings();
  TheMapView().playStateFlags = &w.game.gameFlags;
  b.fileServices.world = &w;
  b.worldServices.world = &w;
  b.worldServices.tiles = b.tiles;
  b.files.services = &b.fileServices;
  w.services = &b.worldServices;
  BindRendererToTables(b);
}

void BindRendererToTables(const TableBinding& b) {
  // Without a world the renderer keeps its earlier binding.
  if (!b.world) return;
  WorldState& w = *b.world;
  BindMapRenderer(b.tiles, &w.map, &w.units, &w.unitTypes);
}

int LoadCatalogues(TableBinding& b) {
  if (!b.world) return -1;
  WorldState& w = *b.world;
  // Each catalogue is checked where it comes in, against what the rules
  // need of it as well; the first file that falls short is named.
  if (LoadMapGraphicsData(w) != 0) return -1;
  const int count = ProbeWeaponCatalogue(w);
  // Runs even when the probe found nothing, so no old record outlives a failed load. A failure of
  // the map graphics data returns earlier and leaves the cache as it was.
  w.cache.Clear();  // records cached from an earlier catalogue are stale
  return count > 0 && CheckWeaponCatalogue(w) == 0 ? 0 : -1;
}

void ResetBoundState(TableBinding& b) {
  std::memset(b.actionQueue, 0, sizeof b.actionQueue);
  std::memset(b.queueFlags, 0, sizeof b.queueFlags);
  // The news filter lives while the program runs.
  const uint16_t newsFilter = b.side.gameDispNews;
  b.side = GameFileSide{};
  b.side.gameDispNews = newsFilter;
  if (b.world) {
    // Assigned in place, so the map view's playStateFlags pointer, which aims into this object,
    // stays valid.
    b.world->game = WorldGame{};
    b.world->OwnArmy() = b.world->AllyArmy() = b.world->PeerArmy() = 0;
  }
  MapView& v = TheMapView();
  v.wantedX = v.wantedY = v.shownX = v.shownY = 0;
  v.cursorX = v.cursorY = -1;
}

WorldState& GameWorld() { return GamePart().world; }

TableBinding& GameTables() {
  GameParts& g = GamePart();
  // g.tables is set before the binding is finished, so a call to GameTables from within this block
  // would get a partly bound object.
  if (!g.tables) {
    g.tables = std::make_unique<TableBinding>();
    BindTables(*g.tables, g.world, GameTableStorage(), Shell().dataDirectory);
    GameFileTables& t = g.tables->files.live;
    BindEngineTables(g.engine, &t.header->clock, t.actionQueue, t.queueFlags,
                     reinterpret_cast<ArmyRecord*>(t.armies));
    // The news log: core table 6, the filter the shell read at start-up.
    TableBinding& b = *g.tables;
    b.side.gameDispNews = Shell().gameDispNews;
    NewsTables news;
    news.log = reinterpret_cast<NewsLogRecords*>(b.files.live.newsLog);
    // The filter's address is handed over, not its value. ResetBoundState may therefore replace
    // b.side, but has to put the filter back into the same field.
    news.hidden = &b.side.gameDispNews;
    news.header = b.files.live.header;
    news.armies = reinterpret_cast<const ArmyRecord*>(b.files.live.armies);
    news.world = &g.world;
    news.tiles = b.tiles;
    BindNewsTables(news);
    // The link tables and the image transfer on the bound tables.
    b.files.link.linkTable = reinterpret_cast<uint8_t*>(&g.gameMode.Players());
    link::ImageTransfer& it = g.imageTransfer;
    it.link = &g.gameLink;
    it.files = &b.files;
    // Holds b by reference, so the binding must live as long as this callback can run. The corps
    // pointer, progress flags and user directory are looked up when it is called, not now.
    it.endSortie = [&b] {
      ReturnSortiedUnits(DirectoryWithSlash(Shell().userDirectory), *b.files.live.corps,
                         b.side.setupProgressFlags, 0);
    };
  }
  return *g.tables;
}

}  // namespace dz
