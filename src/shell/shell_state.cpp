#include "shell/shell_state.h"

namespace dz {

ShellState& Shell() {
  static ShellState s;
  return s;
}

AppHooks& Hooks() {
  static AppHooks h;
  return h;
}

void SetCommandHandler(std::function<void(int)> handler) { Hooks().onCommand = std::move(handler); }
void SetActivationHook(std::function<void(bool)> hook) { Hooks().onActivate = std::move(hook); }

}  // namespace dz
