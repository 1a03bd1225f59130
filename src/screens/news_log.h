// The news log of the own army: AddNewsEvent appends an event (the oldest
// one goes when all 512 entries are used) and pops it up as a strip across
// the bottom of the map with the news sound; FormatNewsEvent draws one
// event on a line for the strip and the viewers. The log, the hidden-kind
// mask (GameDispNews) and the clock are the core tables' own; the game
// binds them (BindNewsTables).
#pragma once

#include <cstdint>

#include "corps/gamefile.h"
#include "records/army_record.h"
#include "records/news_event.h"
#include "world/mapview.h"

namespace dz {

struct WorldState;
struct HexTileSheet;

// The tables the news routines read and write.
struct NewsTables {
  NewsLogRecords* log = nullptr;        // core table 6
  uint16_t* hidden = nullptr;           // GameDispNews: bit k-1 hides kind k
  const GameFileHeader* header = nullptr;  // live clock and map name
  const ArmyRecord* armies = nullptr;   // the four army records
  WorldState* world = nullptr;          // units, unit types, own army
  const HexTileSheet* tiles = nullptr;  // small terrain tiles
};

struct NewsState {
  NewsTables t;
  bool markerShown = false;  // the open strip put the marker on its hex
};

NewsState& TheNews();
void BindNewsTables(const NewsTables& t);
bool NewsTablesBound();

// News kinds.
enum NewsKind : int {
  kNewsReached = 1,
  kNewsCaptured = 2,
  kNewsAttacked = 3,
  kNewsWasAttacked = 4,
  kNewsCityLost = 5,
  kNewsReplenished = 6,
  kNewsDisbanded = 7,
  kNewsLost = 8,
  kNewsEnemySeen = 9,
  kNewsEnemyGone = 10,
  kNewsBoarded = 11,
  kNewsUnloaded = 12,
  kNewsPromoted = 13,
};
// Added to a kind: logged without the pop-up strip.
constexpr int kNewsNoPopUp = 0x100;
// Whether a whole event (posted by the rules engine as a NewsEvent, whose
// kind byte cannot carry kNewsNoPopUp) pops up: the fight news (kinds 3
// and 4) is always posted with kNewsNoPopUp, since the fight itself was
// just shown; every other kind pops up.
inline bool NewsEventPopsUp(const NewsEvent& e) { return e.kind != kNewsAttacked && e.kind != kNewsWasAttacked; }
// Bit 13 of GameDispNews: the filter's last row (all kinds).
constexpr uint16_t kNewsFilterAllBit = 1u << 13;

// PlayStateFlags bit: a unit command panel is open (kPlayViewerOpen, a
// full-screen viewer, is the map view's).
constexpr uint8_t kPlayPanelOpen = 0x20;

// String ids.
enum NewsStrings : int {
  kStrNewsTime = 2400,         // "000/00:00"
  kStrNewsPosition = 2401,     // "X00,Y00"
  kStrNewsResultPair = 2419,   // "結果 　00→00,　00→00"
  kStrNewsResultOne = 2420,    // "結果 　00→00"
  kStrNewsStar = 2416,
  kStrNewsStarOutline = 2417,
  kStrPanelCaption = 2421,
  kStrPanelFuel = 2431,
  kStrNoNews = 2440,           // "ニュースは、ありません"
  kStrListUp = 2441,
  kStrListDown = 2442,
  kStrListHeading = 2443,
  kStrFilterShown = 2450,
  kStrFilterHidden = 2451,
  kStrFilterLabels = 2460,     // + kind - 1; 2473 the all-kinds row
};

// The number of events in the log: the entries before the first free one.
int NewsEventCount();
// Whether the mask hides kind.
inline bool NewsKindHidden(uint16_t mask, int kind) { return kind >= 1 && kind <= 16 && (mask >> (kind - 1)) & 1; }

// Posts an event of the own army: the clock from the live header, the unit
// types from the unit records; otherUnit -1 for none. kind may carry
// kNewsNoPopUp. The entry used, or -1 when the event is refused.
int AddNewsEvent(int kind, int unit, int otherUnit, int x, int y, int valueB, int otherValueB,
                 int valueA, int otherValueA);
// The one slot rule of the log, for the own events and the partner's: the
// event into the first free entry, or into entry 511 after the others moved
// down by one (the oldest dropped) when all are used; its entry. No check.
int StoreNewsEvent(NewsEvent events[kNewsLogEvents], const NewsEvent& e);
// Stores a whole event (from the link partner or the engine) by the same
// slot rule after IsValidNewsEvent, and pops it up when popUp is set. The
// entry, or -1 when it is refused.
int AddNewsEvent(const NewsEvent& e, bool popUp = true);

// Draws the strip of one log entry: marker on its hex, frame, text, the
// news sound and the message pause, then the screen as it was. Nothing for
// a free entry or a hidden kind.
void PopUpNewsEvent(int entry);
// The strip without its sound and pause (the drawing of PopUpNewsEvent,
// left on the page; the saved rectangle stays on the backing store until
// CloseNewsStrip).
// False (nothing drawn) where PopUpNewsEvent shows nothing.
bool OpenNewsStrip(int entry);
void CloseNewsStrip(int entry);

// The pieces of a line that FormatNewsEvent draws.
enum NewsParts : int { kNewsPartTime = 1, kNewsPartPosition = 2, kNewsPartText = 4, kNewsPartResult = 8,
                       kNewsPartsAll = 15 };
void FormatNewsEvent(int column, int row, const NewsEvent& e, int parts);
void FormatNewsEntry(int column, int row, int entry, int parts);
// The line buffer of an event's text (the template with its numbers, the
// Shift-JIS bytes up to 59 of them).
int BuildNewsText(const NewsEvent& e, char out[60]);
constexpr int kNewsLineBytes = 59;
// Writers into a line buffer: text from byte at, cut at the line's end; a
// number right-aligned in places bytes, written only when it ends inside
// the line. Nothing is written from a negative byte.
void PutNewsText(char* buf, int at, const char* text, int n);
void PutNewsNumber(char* buf, int at, int places, int value);

// The colour of a unit's army (index / 50: 1, 2, 4, 6), else 15.
int NewsUnitColour(int unit);

}  // namespace dz
