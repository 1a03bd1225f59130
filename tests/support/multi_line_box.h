// A multi-line message box as the game draws it, to find on a shown page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "screen/message_box.h"
#include "screen/raster.h"
#include "shell/pages.h"

namespace dz::test {

// The lines of a multi-line box as the game draws them, learnt on a
// cleared page; ShownOn compares the box's inside (its frame's shadow
// depends on what lies under it) with a shown page.
class BoxOnPage {
 public:
  explicit BoxOnPage(const std::string& text) : lines_(CountMultiLineLines(text.c_str())) {
    ScreenPage& page = Pages().DrawPage();
    const ScreenPage saved = page;
    FillDrawPage(0);
    ShowMultiLineBox(text.c_str());
    for (int y = kTop; y < Bottom(); ++y)
      for (int x = kLeft; x < kRight; ++x) want_.push_back(page.At(x, y));
    CloseMultiLineBox();
    page = saved;
  }
  bool ShownOn(const ScreenPage& page) const {
    size_t k = 0;
    for (int y = kTop; y < Bottom(); ++y)
      for (int x = kLeft; x < kRight; ++x)
        if (page.At(x, y) != want_[k++]) return false;
    return true;
  }

 private:
  static constexpr int kLeft = 8 * 21, kRight = 8 * 61, kTop = 106;
  int Bottom() const { return kTop + 20 * lines_; }
  int lines_;
  std::vector<uint8_t> want_;
};

}  // namespace dz::test
