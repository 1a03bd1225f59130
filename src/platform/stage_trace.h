// Start-up stage marks for whole-process measurements: when DODIZO_TRACE
// names a file, each mark appends "<wall-clock ms> <stage>" to it
// (bench/startup_title.sh reads them). Without it a mark does nothing.
#pragma once

namespace dz {

void TraceStage(const char* stage);
// Whether stage marks are written (DODIZO_TRACE is set).
bool TraceEnabled();

}  // namespace dz
