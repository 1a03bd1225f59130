/*
 * Stores events in the news log and draws them as lines of text, numbers and icons. An event
 * posted by unit number is first completed with the clock and unit types, then checked, stored
 * and, if wanted, shown in a strip that is closed again before the call returns. A line starts
 * from a template string chosen by kind, into which numbers are written at fixed byte positions,
 * with icons drawn at matching columns. The routines share the state from TheNews, so
 * BindNewsTables has to come first; without a log, posting is refused. Opening and closing the
 * strip form a pair that shares a saved screen rectangle and the marker flag.
 */
#include "screens/news_log.h"

#include <algorithm>
#include <cstring>

#include "corps/gamefile_validate.h"
#include "screen/input_wait.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screens/command_panel.h"
#include "screens/screens_parts.h"
#include "shell/host.h"
#include "shell/res_strings.h"
#include "shell/sound.h"
#include "world/mapview.h"
#include "world/tilesheet.h"
#include "world/world_state.h"

namespace dz {

NewsState& TheNews() { return ScreensPart().news; }

void BindNewsTables(const NewsTables& t) { TheNews().t = t; }

// The armies and tiles pointers are not part of the test, so they can be null when this returns
// true; FormatNewsEvent checks tiles itself.
bool NewsTablesBound() {
  const NewsTables& t = TheNews().t;
  return t.log && t.hidden && t.header && t.world;
}

int StoreNewsEvent(NewsEvent events[kNewsLogEvents], const NewsEvent& e) {
  int entry = 0;
  while (entry < kNewsLogEvents && events[entry].kind != 0) ++entry;
  if (entry == kNewsLogEvents) {
    // The ranges overlap, hence memmove. An event that was at index i is now at i - 1, so indices
    // kept from before a full log took a new event no longer fit.
    std::memmove(static_cast<void*>(&events[0]), &events[1], sizeof(NewsEvent) * (kNewsLogEvents - 1));
    entry = kNewsLogEvents - 1;
  }
  events[entry] = e;
  return entry;
}

namespace {

uint8_t PlayStateFlags() {
  // Without a bound flag byte the state reads as 0, which means no viewer is open.
  const uint8_t* f = TheMapView().playStateFlags;
  return f ? *f : 0;
}

const uint8_t* UnitIcon(int type) {
  const WorldState* w = TheNews().t.world;
  if (!w || type < 0 || type >= kUnitTypeCount) return nullptr;
  return w->unitTypes.rows[type].icon;
}

void DrawUnitIcon(int column, int row, int unit, int type) {
  if (const uint8_t* icon = UnitIcon(type)) DrawFramedUnitIcon(column, row, icon, NewsUnitColour(unit));
}

// Where a kind puts the icon and number of each unit (-1: none).
struct NewsPlaces {
  // Index 0 is the event's own unit, index 1 the other one. Unless a kind says otherwise, the own
  // icon stands at the start of the line and no separate number is printed.
  int icon[2] = {0, -1};
  int number[2] = {-1, -1};
};

// The values are both byte positions in the template and screen columns from the start of the
// line, so a changed template string needs its positions changed here too.
NewsPlaces PlacesOf(int kind) {
  NewsPlaces p;
  switch (kind) {
    case kNewsAttacked:
    case kNewsWasAttacked: p.icon[1] = 9; break;
    case kNewsCityLost: p.icon[0] = 5; break;
    case kNewsReplenished:
    case kNewsDisbanded: p.number[0] = 6; break;
    case kNewsEnemySeen:
    case kNewsEnemyGone: p.icon[0] = 3; p.number[0] = 9; break;
    case kNewsBoarded: p.icon[1] = 8; break;
    default: break;
  }
  return p;
}

// The string id of the line, or 0 for an unknown kind, which callers take as no text. A capture
// has two templates: the one used when valueA is not zero has room for that number.
int TemplateOf(const NewsEvent& e) {
  switch (e.kind) {
    case kNewsReached: return 2402;
    case kNewsCaptured: return e.valueA != 0 ? 2404 : 2405;
    case kNewsAttacked: return 2406;
    case kNewsWasAttacked: return 2407;
    case kNewsCityLost: return 2408;
    case kNewsReplenished: return 2409;
    case kNewsDisbanded: return 2410;
    case kNewsLost: return 2411;
    case kNewsEnemySeen: return 2412;
    case kNewsEnemyGone: return 2413;
    case kNewsBoarded: return 2414;
    case kNewsUnloaded: return 2415;
    case kNewsPromoted: return 2418;
    default: return 0;
  }
}

}  // namespace

void PutNewsText(char* buf, int at, const char* text, int n) {
  if (at < 0) return;
  // Text at byte 50 with 20 bytes to write is cut to 9. No terminator is added, so the caller must
  // have zeroed the buffer.
  n = std::min(n, kNewsLineBytes - at);
  if (n > 0) std::memcpy(buf + at, text, static_cast<size_t>(n));
}

void PutNewsNumber(char* buf, int at, int places, int value) {
  // A number that does not fit is left out whole, not cut: three places fit at byte 56 but not at
  // 57.
  if (at >= 0 && at + places <= kNewsLineBytes) FormatNumberPadded(buf + at, places, value);
}

int NewsUnitColour(int unit) {
  static constexpr int kColours[4] = {1, 2, 4, 6};
  // Unit 120 belongs to army index 120 / 50 = 2 and gets colour 4.
  return unit >= 0 && unit < kUnitCount ? kColours[unit / kUnitsPerArmy] : 15;
}

int NewsEventCount() {
  const NewsLogRecords* log = TheNews().t.log;
  if (!log) return 0;
  int n = 0;
  while (n < kNewsLogEvents && log->events[n].kind != 0) ++n;
  return n;
}

int AddNewsEvent(const NewsEvent& e, bool popUp) {
  NewsTables& t = TheNews().t;
  if (!t.log || !IsValidNewsEvent(e)) return -1;
  const int entry = StoreNewsEvent(t.log->events, e);
  // The strip runs inside this call, so the entry is returned only after it has closed.
  if (popUp) PopUpNewsEvent(entry);
  return entry;
}

int AddNewsEvent(int kind, int unit, int otherUnit, int x, int y, int valueB, int otherValueB, int valueA,
                 int otherValueA) {
  NewsTables& t = TheNews().t;
  if (!t.log || !t.world || !t.header) return -1;
  // Both numbers index the unit table below, so they are checked before the event is built; -1 is
  // allowed only for the other unit.
  if (unit < 0 || unit >= kUnitCount || otherUnit < -1 || otherUnit >= kUnitCount) return -1;
  NewsEvent e{};
  // The no-pop-up flag lies above the stored byte: 0x103 is logged as kind 3, and the flag is read
  // from the argument at the end.
  e.kind = static_cast<uint8_t>(kind & 0xFF);
  e.hours = t.header->clock.elapsedHours.get();
  e.minute = t.header->clock.minute;
  e.x = static_cast<int8_t>(x);
  e.y = static_cast<int8_t>(y);
  e.unit = static_cast<uint8_t>(unit);
  e.unitType = t.world->unit(unit).typeIndex;
  e.valueA = static_cast<uint8_t>(valueA);
  e.valueB = static_cast<uint8_t>(valueB);
  // With no other unit, its type and values keep the zeros from the initialisation.
  if (otherUnit == -1) {
    e.otherUnit = kNewsNoUnit;
  } else {
    e.otherUnit = static_cast<uint8_t>(otherUnit);
    e.otherType = t.world->unit(otherUnit).typeIndex;
    e.otherValueA = static_cast<uint8_t>(otherValueA);
    e.otherValueB = static_cast<uint8_t>(otherValueB);
  }
  return AddNewsEvent(e, (kind & kNewsNoPopUp) == 0);
}

// ---------------------------------------------------------------- text

int BuildNewsText(const NewsEvent& e, char out[60]) {
  // Only 59 of the 60 bytes can be written, so the last zero always ends the text.
  std::memset(out, 0, 60);
  const int tpl = TemplateOf(e);
  if (tpl == 0) return 0;
  const std::string& text = LoadResString(tpl);
  PutNewsText(out, 0, text.data(), static_cast<int>(text.size()));
  if (e.kind == kNewsReached) {
    // The order name is picked by valueB, held to the last name, and cut to four bytes so that the
    // tail can follow at byte 13.
    const std::string name = OrderName(std::min<int>(e.valueB, kOrderNameCount - 1));
    PutNewsText(out, 9, name.data(), std::min<int>(4, static_cast<int>(name.size())));
    const std::string& tail = LoadResString(2403);
    PutNewsText(out, 13, tail.data(), static_cast<int>(tail.size()));
  } else if (e.kind == kNewsCaptured && e.valueA != 0) {
    PutNewsNumber(out, 25, 3, e.valueA);
  } else if (e.kind == kNewsReplenished) {
    // The line shows the gain: from 12 to 30 it prints 18.
    PutNewsNumber(out, 14, 3, e.valueA - e.valueB);
  }
  const NewsPlaces p = PlacesOf(e.kind);
  const bool hasOther = e.otherUnit != kNewsNoUnit;
  const int units[2] = {e.unit, e.otherUnit};
  const int numbers[2] = {e.valueB, e.otherValueB};
  for (int k = 0; k < 2; ++k) {
    if (k == 1 && !hasOther) break;
    // A unit's number starts two bytes after its icon: an icon at 9 puts the number in bytes 11 to
    // 13.
    if (p.icon[k] >= 0) PutNewsNumber(out, p.icon[k] + 2, 3, units[k]);
    if (p.number[k] >= 0) PutNewsNumber(out, p.number[k], 2, numbers[k]);
  }
  return static_cast<int>(strnlen(out, kNewsLineBytes));
}

// Each part moves column on by its own width and a gap, so parts left out close up and the rest
// shift left.
void FormatNewsEvent(int column, int row, const NewsEvent& ev, int parts) {
  const NewsEvent e = ev;
  const NewsTables& t = TheNews().t;
  char buf[64];
  if (parts & kNewsPartTime) {
    std::memset(buf, 0, sizeof buf);
    const std::string& tpl = LoadResString(kStrNewsTime);
    PutNewsText(buf, 0, tpl.data(), static_cast<int>(tpl.size()));
    const int hours = e.hours.get();
    // Days count from 1: 50 elapsed hours give day 3, hour 2.
    PutNewsNumber(buf, 0, 3, hours / 24 + 1);
    PutNewsNumber(buf, 4, 2, hours % 24);
    PutNewsNumber(buf, 7, 2, e.minute);
    DrawTextAt(column, row, buf, kTextBold, 15);
    column += 10;
  }
  if (parts & kNewsPartPosition) {
    std::memset(buf, 0, sizeof buf);
    const std::string& tpl = LoadResString(kStrNewsPosition);
    PutNewsText(buf, 0, tpl.data(), static_cast<int>(tpl.size()));
    PutNewsNumber(buf, 1, 2, e.x);
    PutNewsNumber(buf, 5, 2, e.y);
    DrawTextAt(column, row, buf, kTextBold, 15);
    column += 9;
  }
  if (parts & kNewsPartText) {
    char line[60];
    const int len = BuildNewsText(e, line);
    // For these two kinds the low six bits of valueB choose the terrain tile.
    if ((e.kind == kNewsCaptured || e.kind == kNewsCityLost) && t.tiles)
      DrawSmallTerrainTile(*t.tiles, column + (e.kind == kNewsCaptured ? 9 : 0), row, e.valueB & 63);
    if (e.kind == kNewsPromoted) {
      const std::string& star = LoadResString(kStrNewsStar);
      const std::string& outline = LoadResString(kStrNewsStarOutline);
      // At most five stars, two columns apart, each drawn as two strings on the same spot.
      for (int i = 0; i < std::min<int>(e.valueA, 5); ++i) {
        DrawTextAt(column + 9 + 2 * i, row, star.c_str(), kTextPlain, 3);
        DrawTextAt(column + 9 + 2 * i, row, outline.c_str(), kTextPlain, 11);
      }
    }
    // PlacesOf gives even an unknown kind an icon at 0, so the template test is what keeps its
    // line empty.
    if (TemplateOf(e) != 0) {
      const NewsPlaces p = PlacesOf(e.kind);
      if (p.icon[0] >= 0) DrawUnitIcon(column + p.icon[0], row, e.unit, e.unitType);
      if (p.icon[1] >= 0 && e.otherUnit != kNewsNoUnit)
        DrawUnitIcon(column + p.icon[1], row, e.otherUnit, e.otherType);
    }
    DrawTextAt(column, row, line, kTextBold, 15);
    column += len + 2;
  }
  if (parts & kNewsPartResult) {
    // Values run from valueB before to valueA after, for each side. Kinds other than the fights
    // and replenishing have no result part.
    if (e.kind == kNewsAttacked || e.kind == kNewsWasAttacked) {
      std::memset(buf, 0, sizeof buf);
      const std::string& tpl = LoadResString(kStrNewsResultPair);
      PutNewsText(buf, 0, tpl.data(), static_cast<int>(tpl.size()));
      PutNewsNumber(buf, 7, 2, e.valueB);
      PutNewsNumber(buf, 11, 2, e.valueA);
      PutNewsNumber(buf, 16, 2, e.otherValueB);
      PutNewsNumber(buf, 20, 2, e.otherValueA);
      DrawTextAt(column, row, buf, kTextBold, 15);
      DrawUnitIcon(column + 5, row, e.unit, e.unitType);
      if (e.otherUnit != kNewsNoUnit) DrawUnitIcon(column + 14, row, e.otherUnit, e.otherType);
    } else if (e.kind == kNewsReplenished) {
      std::memset(buf, 0, sizeof buf);
      const std::string& tpl = LoadResString(kStrNewsResultOne);
      PutNewsText(buf, 0, tpl.data(), static_cast<int>(tpl.size()));
      PutNewsNumber(buf, 7, 2, e.valueB);
      PutNewsNumber(buf, 11, 2, e.valueA);
      DrawTextAt(column, row, buf, kTextBold, 15);
      DrawUnitIcon(column + 5, row, e.unit, e.unitType);
    }
  }
}

void FormatNewsEntry(int column, int row, int entry, int parts) {
  const NewsLogRecords* log = TheNews().t.log;
  // A free entry is not refused here and would still draw its time and position; callers check the
  // kind first.
  if (!log || entry < 0 || entry >= kNewsLogEvents) return;
  FormatNewsEvent(column, row, log->events[entry], parts);
}

// ---------------------------------------------------------------- strip

namespace {

// Columns 4 to 78 are saved under the strip: the longest line (a fight
// with its result) ends in column 77, and its bold text one pixel further.
constexpr int kStripSaveColumns = 75;

bool StripShown(int entry) {
  const NewsTables& t = TheNews().t;
  if (!t.log || !t.hidden || entry < 0 || entry >= kNewsLogEvents) return false;
  const NewsEvent& e = t.log->events[entry];
  return e.kind != 0 && !NewsKindHidden(*t.hidden, e.kind);
}

}  // namespace

bool OpenNewsStrip(int entry) {
  if (!StripShown(entry)) return false;
  const NewsEvent& e = TheNews().t.log->events[entry];
  NewsState& s = TheNews();
  s.markerShown = false;
  // The marker goes up before the rectangle is saved, so the saved picture may contain part of it.
  // It is left out while a full-screen viewer covers the map.
  if (!(PlayStateFlags() & kPlayViewerOpen)) s.markerShown = DrawHexMarkerInGame(e.x, e.y, 15) == 0;
  AlertPause(1);
  SaveScreenRect(4, 358, kStripSaveColumns, 40);
  PatternRectAnd(6, 368, 72, 30, 0x55AA, 0x55AA, 0x55AA, 0x55AA);
  FillRectPixels(36, 362, 611, 383, 0, kDrawSet);
  DrawBoxOutline(32, 358, 616, 388, 0, kDrawSet);
  DrawBoxOutline(33, 359, 615, 387, 15, kDrawSet);
  DrawBoxOutline(34, 360, 614, 386, 0, kDrawSet);
  DrawBoxOutline(35, 361, 613, 385, 5, kDrawSet);
  FormatNewsEntry(5, 365, entry, kNewsPartsAll);
  RequestRedraw();
  return true;
}

// Call it only after OpenNewsStrip returned true for the same entry, with nothing stored in
// between: the entry is not checked, and its hex is read again to remove the marker.
void CloseNewsStrip(int entry) {
  const NewsEvent& e = TheNews().t.log->events[entry];
  NewsState& s = TheNews();
  // Restoring comes first because the saved picture may hold the marker; removing the marker
  // earlier would bring part of it back.
  RestoreScreenRect(4, 358, kStripSaveColumns, 40);
  if (s.markerShown) DrawHexMarkerInGame(e.x, e.y, 0);
  s.markerShown = false;
  RequestRedraw();
}

void PopUpNewsEvent(int entry) {
  // With no window (the headless runner, benchmarks) events are only logged.
  if (!CurrentHost()) return;
  // If nothing was opened, no rectangle was saved, so closing must be skipped as well.
  if (!OpenNewsStrip(entry)) return;
  PlaySoundEffect("NEWS");
  WaitMessagePause(3);
  CloseNewsStrip(entry);
}

}  // namespace dz
