#include "shell/pages.h"

#include <memory>

namespace dz {
PageState& Pages() {
  static const std::unique_ptr<PageState> state = std::make_unique<PageState>();
  return *state;
}
}  // namespace dz
