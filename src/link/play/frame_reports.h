// The world changes the engine and the world rules report, as the frames
// the partner gets (on the machine that runs the world). The unit reports
// go against the send cache: the skip rule, a delta against the last copy
// of that unit sent, and the change code as the partner holds the unit
// (moved when its hex differs from the copy sent last).
#pragma once

#include "engine/engine_state.h"
#include "link/play/game_frames.h"
#include "world/world_state.h"

namespace dz::link {

class FrameReporter {
 public:
  FrameReporter(const WorldState& w, const EngineState& e) : w_(w), e_(e) {}

  // A new game: nothing sent yet.
  void ClearUnitSendCache() { sent.Clear(); }

  // The frame of an engine report into out; false when nothing goes (a
  // unit the skip rule leaves, a report with no frame of its own).
  bool Report(EngineChange change, int value, int detail, GameBuffer& out);
  // WorldServices::SendUnit.
  bool UnitNoticeFrame(UnitNotice n, int unit, GameBuffer& out);
  void BattleFrame(const CombatRecord& r, GameBuffer& out) const;
  void AreaFireFrame(const AreaFireRecord& r, GameBuffer& out) const;
  void NewsFrame(const NewsEvent& ev, GameBuffer& out) const;

  // Unit reports with a code (SendUnitUpdate).
  bool UnitFrame(int unit, int code, GameBuffer& out);

  UnitCopies sent;

 private:
  const WorldState& w_;
  const EngineState& e_;
};

}  // namespace dz::link
