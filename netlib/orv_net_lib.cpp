// The shared library OrvNetLib: the same session code as vtl_netlib, with
// NETSESSION_Init as its only exported symbol (see exports.map).

#include <cstddef>

#include "netlib/net_session.h"

// Callers that hold only the pointer from dlsym rely on this layout.
static_assert(offsetof(NetSession, state) == 0);
static_assert(offsetof(NetSession, previousSecondFrames) == 4);
static_assert(offsetof(NetSession, frameType) == 20);
static_assert(offsetof(NetSession, payload) == 32);
static_assert(offsetof(NetSession, wantVideo) == 48);
static_assert(offsetof(NetSession, serverInfo) == 72);
static_assert(offsetof(NetSession, statusPrevious) == 178);
static_assert(offsetof(NetSession, close) == 184);
static_assert(offsetof(NetSession, poll) == 184 + 4 * sizeof(void*));
