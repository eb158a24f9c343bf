/* A caller written in C that holds nothing but the object NETSESSION_Init
 * returned, as the manager does after dlsym: everything goes through the
 * public fields and the operation table. */
#define _POSIX_C_SOURCE 200809L

#include <time.h>

#include "netlib/net_session.h"

static void pause1ms(void) {
    struct timespec t = {0, 1000000};
    nanosleep(&t, 0);
}

int32_t streamThroughTable(NetSessionInitFn init, const char* host, int32_t port, int32_t frames,
                           const uint8_t* talk, int32_t talkLength, int32_t talkCount) {
    NetSession* session = init(host, port, 0, "admin", "admin", kNetWantVideo | kNetWantTalk);
    int32_t received = 0;
    int32_t sent = 0;
    int32_t waited = 0;
    if (!session) return -100;
    while (waited++ < 10000 && (received < frames || sent < talkCount)) {
        PollResult result = session->poll(session);
        if (result & kNetFailureMask) {
            session->destroy(session);
            return result;
        }
        if ((result & kNetKindMask) == kNetVideoFrame && session->payloadLength > 0) ++received;
        if (session->state == kNetStateLoggedIn && session->wantTalk && sent < talkCount &&
            session->sendAudio(session, talk, talkLength) == 0) {
            ++sent;
        }
        if (result == 0) pause1ms();
    }
    /* Let the queue drain before the logout. */
    for (waited = 0; waited < 50; ++waited) {
        session->poll(session);
        pause1ms();
    }
    session->destroy(session);
    return received;
}
