// The ten-row file list window: the load browser of the preparation screen
// (general widgets) and the save slot screen of the game screen (map
// widgets) are one window. A frame with a heading, column heads and rules,
// thirteen click zones (ten rows, the up and down arrows, the scroll bar),
// the rows, the thumb, page and one-entry scrolls and the keypad highlight
// steps; each side gives its look and what its rows hold.
#pragma once

#include "screen/widget_policy.h"

namespace dz {

constexpr int kFileListRows = 10;
constexpr int kFileListRowHeight = 17;  // a row clears x 26 to 620 of 17 pixel rows
constexpr int kFileListTop = 20;        // the window's first pixel row

// What differs between the sides besides the rows.
struct FileListLook {
  const WidgetPolicy* widgets;
  int windowRows;   // pixel rows of the window from kFileListTop
  int firstRowTop;  // the pixel row of list row 0 (rows are 20 apart)
  int titleColumn;
  int titleString, upString, downString;
  int headNoString, headCommentString, headDateString;
};

// What one side lists.
class FileListEntries {
 public:
  virtual int Count() const = 0;
  // Draws entry n in the row at pixel row y, cleared and ruled already; n
  // may lie past the count (an empty row).
  virtual void DrawEntry(int n, int y) const = 0;
  // The result of choosing entry n (0 or more), or -1 when it cannot be
  // chosen and the window stays.
  virtual int Choose(int n) const = 0;

 protected:
  ~FileListEntries() = default;
};

class FileListWindow {
 public:
  FileListWindow(const FileListLook& look, const FileListEntries& entries) : look_(look), entries_(entries) {}

  int RowTop(int row) const { return look_.firstRowTop + 20 * row; }
  int First() const { return first_; }

  // Opens the window (the caller closes it with Close) and draws the page
  // from the current first entry.
  void Open();
  // Rows from to to - 1 of the shown page.
  void DrawRows(int from, int to);
  // The keys and clicks until an entry is chosen (its Choose result) or
  // the list is cancelled (-1, after a short alert). The highlight is
  // taken off before it returns, so a choice that starts again starts
  // from a plain list.
  int Run();
  void Close();

 private:
  int BarZone() const;
  void DrawRules(int y0, int y1) const;
  void MoveThumb(int wanted);
  void Scroll(int wanted);
  void ScrollOne(int step);
  void StepRow(int step);
  int Leave(int result);

  const FileListLook& look_;
  const FileListEntries& entries_;
  int first_ = 0;
  int zone_ = -1;
};

}  // namespace dz
