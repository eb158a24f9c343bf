#include "netlib/session_wait.h"

#include <poll.h>

#include "netlib/send_queue.h"

namespace vtl::netlib {

void waitForSessionWork(NetSession* session, int wakeFd, int timeoutMs) {
    pollfd fds[2];
    nfds_t count = 0;
    if (wakeFd >= 0) fds[count++] = {wakeFd, POLLIN, 0};
    // The polling thread is the only one that opens or closes the socket.
    if (session && session->socket >= 0) {
        short events = POLLIN;
        {
            QueueLock lock(session->sendQueue);
            if (session->sendQueue.count > 0) events |= POLLOUT;
        }
        // A non-blocking connect reports its end as writability.
        if (__atomic_load_n(&session->state, __ATOMIC_ACQUIRE) <= kNetStateConnected) {
            events |= POLLOUT;
        }
        fds[count++] = {session->socket, events, 0};
    } else if (session && __atomic_load_n(&session->state, __ATOMIC_ACQUIRE) == kNetStateIdle) {
        return;  // the next poll opens the connection
    }
    ::poll(fds, count, timeoutMs);
}

}  // namespace vtl::netlib
