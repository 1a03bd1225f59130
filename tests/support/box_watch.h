// Counts how often a one-line message box of a given text comes up on the
// draw page: the pixels of the box's text row, as the game's own box draws
// them, are compared with the page on every pass of the scripted host.
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "screen/message_box.h"
#include "screen/raster.h"
#include "support/scripted_host.h"

namespace dz::test {

class BoxWatch {
 public:
  // Draws the box of text once (over a cleared page) to learn its row.
  BoxWatch(ScriptedHost& host, const std::string& text) : host_(host) {
    const int length = static_cast<int>(std::strlen(text.c_str()));
    left_ = 8 * (38 - length / 2 + 2);
    width_ = 8 * length;
    FillDrawPage(0);
    host_.eachPass = [&] {
      if (row_.empty()) row_ = Row();
    };
    ShowMessageBoxTimed(text.c_str(), 1, 2);
    host_.eachPass = nullptr;
  }
  // The times the box came up while act ran.
  int Count(const std::function<void()>& act) {
    int shown = 0;
    bool up = false;
    host_.eachPass = [&] {
      const bool now = Row() == row_;
      if (now && !up) ++shown;
      up = now;
    };
    act();
    host_.eachPass = nullptr;
    return shown;
  }
  bool Learned() const { return !row_.empty(); }

 private:
  static constexpr int kTop = 165, kHeight = 16;
  std::vector<int> Row() const {
    std::vector<int> v;
    v.reserve(static_cast<size_t>(width_ * kHeight));
    for (int y = kTop; y < kTop + kHeight; ++y)
      for (int x = left_; x < left_ + width_; ++x) v.push_back(ReadPixel(x, y));
    return v;
  }
  ScriptedHost& host_;
  int left_ = 0, width_ = 0;
  std::vector<int> row_;
};

}  // namespace dz::test
