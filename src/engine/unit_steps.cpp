// PLACEHOLDER, owned by the unit-step rules (engine-steps branch): replace
// this whole file with the real action, move and decision steps. Until
// then the served units only count down: no step changes anything.
#include "engine/unit_steps.h"

namespace dz {

int RunUnitAction(WorldState&, EngineState&) { return -1; }
int UnitMoveStep(WorldState&, EngineState&) { return -1; }
int UnitDecisionStep(WorldState&, EngineState&) { return -1; }

}  // namespace dz
