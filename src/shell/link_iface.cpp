#include "shell/link_iface.h"

namespace dz {

int LinkMode = 0;

namespace {
LinkSession g_standalone;
LinkSession* g_session = nullptr;
}  // namespace

LinkSession& Link() { return g_session ? *g_session : g_standalone; }

void SetLinkSession(LinkSession* session) { g_session = session; }

}  // namespace dz
