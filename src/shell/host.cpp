#include "shell/host.h"

namespace dz {
namespace {
Host* g_host = nullptr;
}
Host* CurrentHost() { return g_host; }
void SetCurrentHost(Host* host) { g_host = host; }
}  // namespace dz
