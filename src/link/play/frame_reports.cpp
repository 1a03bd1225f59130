/*
 * Turns change reports from the engine and the world rules into message buffers, and tells the
 * caller whether there is anything to send. Reports carry mostly indices, so the contents are read
 * from the world and engine state at the moment of the call. Unit reports and unit notices both
 * end in UnitFrame, which works against the sent copies; the other frames keep no state. Once a
 * unit frame is built, its copy already counts as sent, so the buffer has to go out.
 */
#include "link/play/frame_reports.h"

namespace dz::link {

bool FrameReporter::UnitFrame(int u, int code, GameBuffer& out) {
  if (u < 0 || u >= kUnitCount) return false;
  const UnitRecord& r = w_.unit(u);
  // Changed and moved are decided afresh against the copy sent last: held at x 4 and now at x 5
  // gives moved, whatever the caller passed. Placed, removed and units not held keep their code.
  if ((code == kUnitChanged || code == kUnitMoved) && sent.held[u])
    code = (sent.copy[u].x != r.x || sent.copy[u].y != r.y) ? kUnitMoved : kUnitChanged;
  if (code < kUnitPlaced || code > kUnitRemoved) code = kUnitChanged;
  return MakeUnitUpdate(sent, r, u, static_cast<uint8_t>(code), out);
}

bool FrameReporter::Report(EngineChange change, int value, int detail, GameBuffer& out) {
  switch (change) {
    case EngineChange::UnitRecord:
      return UnitFrame(value, detail, out);
    case EngineChange::UnitTargets:
      if (value < 0 || value >= kUnitCount) return false;
      MakeTargetGone(static_cast<uint8_t>(value), out);
      return true;
    case EngineChange::MapCell:
      if (value < 0 || value >= kMapCells) return false;
      // Cells are numbered row by row, so index kMapWidth + 3 is x 3, y 1.
      MakeCellChange(static_cast<uint8_t>(value % kMapWidth), static_cast<uint8_t>(value / kMapWidth),
                     static_cast<uint8_t>(w_.map.terrain[value] & kTerrainCodeMask), out);
      return true;
    case EngineChange::ArmyRecord: {
      const ArmyRecord* a = e_.Army(value);
      if (!a) return false;
      MakeArmyData(static_cast<uint8_t>(value), a, out);
      return true;
    }
    case EngineChange::Clock:
      MakeClock(e_.clock->elapsedHours, e_.clock->minute, e_.clock->hourOfDay, out);
      return true;
    case EngineChange::QueueRebuilt:
      MakeSignal(kMsgMinuteFuel, out);
      return true;
    case EngineChange::TargetMoved:
      if (value < 0 || value >= kUnitCount) return false;
      // detail packs x in its low byte and y in the next: 0x0503 gives x 3, y 5.
      MakeTargetMoved(static_cast<uint8_t>(value), static_cast<uint8_t>(detail & 0xFF),
                      static_cast<uint8_t>(detail >> 8 & 0xFF), out);
      return true;
    case EngineChange::UnitEvent:  // the event itself comes through PostNewsEvent
      return false;
  }
  return false;
}

bool FrameReporter::UnitNoticeFrame(UnitNotice n, int unit, GameBuffer& out) {
  switch (n) {
    case UnitNotice::Changed:
      return UnitFrame(unit, kUnitChanged, out);
    case UnitNotice::Released:
    case UnitNotice::Destroyed:
    case UnitNotice::LostRecord:
      return UnitFrame(unit, kUnitRemoved, out);
    case UnitNotice::LostNews:  // the news goes through PostNewsEvent
      return false;
  }
  return false;
}

void FrameReporter::BattleFrame(const CombatRecord& r, GameBuffer& out) const {
  MakeBytes(kMsgCombat, &r, sizeof r, out);
}

void FrameReporter::AreaFireFrame(const AreaFireRecord& r, GameBuffer& out) const {
  MakeBytes(kMsgAreaFire, &r, sizeof r, out);
}

void FrameReporter::NewsFrame(const NewsEvent& ev, GameBuffer& out) const { MakeBytes(kMsgNews, &ev, sizeof ev, out); }

}  // namespace dz::link
