// A HostEvents sink that records what the Qt shell delivers.
#pragma once

#include <vector>

#include "shell/host.h"

namespace dz::test {

// Each kind of event goes to its own list or counter in order of arrival, so the order between
// kinds is lost. Nothing is cleared between checks: a test empties a list itself or compares with
// an earlier count.
struct RecordingSink : HostEvents {
  std::vector<HostKeyEvent> keys;
  std::vector<std::pair<int, bool>> buttons;
  std::vector<int> commands;
  std::vector<bool> activations;
  std::vector<bool> menuHolds;
  int moves = 0;
  int quits = 0;
  void OnKey(const HostKeyEvent& e) override { keys.push_back(e); }
  void OnMouseButton(int b, bool down) override { buttons.emplace_back(b, down); }
  void OnMouseMove() override { ++moves; }
  void OnActivate(bool a) override { activations.push_back(a); }
  void OnQuitRequested() override { ++quits; }
  void OnMenuHold(bool open) override { menuHolds.push_back(open); }
  void OnCommand(int id) override { commands.push_back(id); }
  // Sound notices are dropped.
  void OnSoundNotify(int, bool) override {}
};

}  // namespace dz::test
