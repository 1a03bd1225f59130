/*
 * Gives access to the page state kept in the shell parts.
 */
#include "shell/pages.h"

#include "shell/shell_parts.h"

namespace dz {
PageState& Pages() { return ShellPart().pages; }
}  // namespace dz
