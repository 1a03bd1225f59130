// World and game-file services whose answers a test scripts: each set
// function answers, an empty one gives the default (nothing happens).
#pragma once

#include <functional>

#include "corps/gamefile_tables.h"
#include "world/world_state.h"

namespace dz::test {

// Each override tests its std::function before calling it, because calling an empty one throws
// std::bad_function_call. The functions are looked up at every call, so a test may set, replace or
// clear one between calls. Whatever a lambda captures by reference must outlive its last call.
class ScriptedWorldServices final : public WorldServices {
 public:
  std::function<void(WorldSide, int)> showMessage;
  std::function<int()> loadHexTiles;
  std::function<void()> refreshMapView;
  std::function<void(bool)> setDayNightPalette;
  std::function<void(int, int, int, int, int)> addNews;
  std::function<void(UnitNotice, int)> sendUnit;
  std::function<void()> stopPaletteAnimation, startPaletteAnimation;

  void ShowMessage(WorldSide side, int id) override { if (showMessage) showMessage(side, id); }
  int LoadHexTiles() override { return loadHexTiles ? loadHexTiles() : 0; }
  void RefreshMapView() override { if (refreshMapView) refreshMapView(); }
  void SetDayNightPalette(bool night) override { if (setDayNightPalette) setDayNightPalette(night); }
  void AddNews(int kind, int unit, int x, int y, int members) override {
    if (addNews) addNews(kind, unit, x, y, members);
  }
  void SendUnit(UnitNotice n, int unit) override { if (sendUnit) sendUnit(n, unit); }
  void StopPaletteAnimation() override { if (stopPaletteAnimation) stopPaletteAnimation(); }
  void StartPaletteAnimation() override { if (startPaletteAnimation) startPaletteAnimation(); }
};

// The unset answers are not uniform: LocalTime falls back to the base class and SendMapToPeer
// gives -1, where the other int methods give 0.
class ScriptedFileServices final : public GameFileServices {
 public:
  std::function<void(int)> showMessage;
  std::function<void(int, int)> showStopBox;
  std::function<bool(int, WeaponRecord&)> loadWeapon;
  std::function<int()> random;
  std::function<void(uint8_t[6])> localTime;
  std::function<void()> redrawMapAndOverview;
  std::function<bool()> isConnected, isMaster;
  std::function<int()> countPresentPlayers;
  std::function<void(const GameFileHeader&, const uint8_t*, const uint8_t*)> sendFullState;
  std::function<int()> sendMapToPeer;

  void ShowMessage(int id) override { if (showMessage) showMessage(id); }
  void ShowStopBox(int id, int arg) override { if (showStopBox) showStopBox(id, arg); }
  // Without a script this returns false and leaves out untouched; with one, the script fills out
  // and its result goes back to the caller.
  bool LoadWeapon(int id, WeaponRecord& out) override { return loadWeapon && loadWeapon(id, out); }
  int Random() override { return random ? random() : 0; }
  // The qualified name calls the base version directly; an unqualified call would dispatch back
  // here and recurse without end.
  void LocalTime(uint8_t out[6]) override { localTime ? localTime(out) : GameFileServices::LocalTime(out); }
  void RedrawMapAndOverview() override { if (redrawMapAndOverview) redrawMapAndOverview(); }
  // Scripted apart from IsMaster: setting only isMaster still leaves this false.
  bool IsConnected() override { return isConnected && isConnected(); }
  bool IsMaster() override { return isMaster && isMaster(); }
  int CountPresentPlayers() override { return countPresentPlayers ? countPresentPlayers() : 0; }
  void SendFullState(const GameFileHeader& h, const uint8_t* news, const uint8_t* chat) override {
    if (sendFullState) sendFullState(h, news, chat);
  }
  int SendMapToPeer() override { return sendMapToPeer ? sendMapToPeer() : -1; }
};

}  // namespace dz::test
