/*
 * Hands out the installed upcalls, or the default object in ScreenPart without any.
 */
#include "screen/upcalls.h"

#include "screen/screen_parts.h"

namespace dz {

ScreenUpcalls& ScreenUp() {
  ScreenParts& p = ScreenPart();
  return p.upcalls ? *p.upcalls : p.defaultUpcalls;
}

void SetScreenUpcalls(ScreenUpcalls* upcalls) { ScreenPart().upcalls = upcalls; }

}  // namespace dz
