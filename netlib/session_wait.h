#pragma once
// Lets the thread that polls a session sleep until polling has work again,
// instead of polling on a timer.

#include "netlib/net_session.h"

namespace vtl::netlib {

// Waits until `session` has something for `poll` to do (bytes to read, room
// for queued bytes, a connection attempt that finished), `wakeFd` (when
// >= 0) is readable, or `timeoutMs` have passed. Deadlines kept in seconds
// (login answer, keep-alive, retry) need a timeout well below a second.
// Only the polling thread may call it.
void waitForSessionWork(NetSession* session, int wakeFd, int timeoutMs);

}  // namespace vtl::netlib
