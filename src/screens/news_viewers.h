// The news viewers of the game screen: the scrolling log (経過を見る), the
// unit chooser with each unit's events or its path on the overview map
// (部隊レベルで見る) and the kind filter (表示選択).
#pragma once

#include <array>
#include <cstdint>

namespace dz {

// Log entry numbers in the order shown; -1 where there is none.
using NewsList = std::array<int16_t, 512>;

// The commands' entry points. The filter chooser stores its mask in
// GameDispNews.
void RunNewsLogViewer();
void RunUnitNewsViewer();
void RunNewsFilterChooser();

// The log's entries whose kinds mask does not hide; their number.
int ListShownNews(uint16_t mask, NewsList& list);
// The log's entries about unit (as the first or the second unit).
int ListUnitNews(int unit, NewsList& list);
// The unit table of the chooser: per unit index its type + 1 from the
// first event that names it, 0 for units without events.
void BuildNewsUnitTable(uint8_t table[200]);

// The full-screen list on page 1, 20 lines a page.
void RunNewsList(const NewsList& list, int n);
void DrawNewsListPage(int first, const NewsList& list);
// The largest first line of a list of n events.
inline int LastNewsListFirst(int n) { return n - 20 > 0 ? n - 20 : 0; }
// The unit chooser: a unit index, or -1.
int ChooseNewsUnit(const uint8_t table[200]);
// The chooser cell under page point (x, y), or -1.
int NewsUnitCellAt(int x, int y);
void DrawNewsUnitHover(int cell, int x0, int y0, int width, int height);
// The listed events' hexes joined on an overview map, until a click.
void TraceNewsUnitOnOverview(const NewsList& list, int n);
// The filter editor; returns the edited mask.
uint16_t EditNewsFilter(uint16_t mask);

}  // namespace dz
