/* The streamer session of OrvNetLib: one TCP connection to a network video
 * streamer, driven by its owner calling `poll` in a loop.
 *
 * Plain C layout on purpose: the manager gets a session from the exported
 * NETSESSION_Init (found with dlsym) and reaches every operation through the
 * operation table inside the object, so the order of the public fields and
 * of the five operations is part of the library's interface. */
#ifndef VANTREL_NETLIB_NET_SESSION_H
#define VANTREL_NETLIB_NET_SESSION_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What one `poll` reports; see the kNet* constants below. */
typedef int32_t PollResult;

enum {
    kNetNothing = 0,
    kNetNoSession = -1,

    /* failure nibble (bits 28..31) */
    kNetFailureMask = (int32_t)0xF0000000,
    kNetRefusedFull = 0x10000000, /* "LFAI" with "OVMX" */
    kNetRefusedAuth = 0x20000000, /* "LFAI" with "AUTH" or another reason */
    kNetStartFailed = 0x30000000, /* socket, lookup, non-blocking mode or connect call */
    kNetTimedOut = 0x40000000,    /* no TCP connection or no login answer in time */
    kNetConnectionLost = 0x50000000,

    /* kind nibble (bits 24..27) */
    kNetKindMask = 0x0F000000,
    kNetLoggedIn = 0x01000000,
    kNetVideoFrame = 0x02000000,
    kNetAudioFrame = 0x03000000,
    kNetLoggedInNoTalk = 0x04000000,
    kNetOptionsReplaced = 0x05000000,
    kNetKeepAliveAnswer = 0x06000000,
    kNetEvent = 0x07000000,
    kNetEventBegin = 0x08000000,
    kNetEventEnd = 0x09000000,
    kNetOtherControl = 0x0A000000,

    /* status bits (kinds 2 and 7) */
    kNetMotionChannel1 = 0x00010000, /* channel n: kNetMotionChannel1 << (n - 1) */
    kNetDigitalInput = 0x00100000,
    kNetVideoLossChanged = 0x00200000,

    /* change bits of a video frame */
    kNetVideoCodecChanged = 0x0100,
    kNetFrameModeChanged = 0x0200,
    kNetVideoByte35Changed = 0x0400,
    kNetBitrateChanged = 0x0800,
    kNetWidthChanged = 0x1000,
    kNetHeightChanged = 0x2000,
    kNetVideoByte43Changed = 0x4000,
    kNetFrameRateChanged = 0x8000,

    /* change bits of an audio frame */
    kNetAudioCodecChanged = 0x0100,
    kNetAudioChannelsChanged = 0x0200,
    kNetAudioBitsChanged = 0x0400,
    kNetAudioRateChanged = 0x0800
};

/* Session options: the `options` argument of NETSESSION_Init. */
enum { kNetWantVideo = 1, kNetWantAudio = 2, kNetWantTalk = 4 };

/* Connection states. */
enum {
    kNetStateIdle = 0,
    kNetStateConnecting = 1,
    kNetStateConnected = 2,
    kNetStateLoginSent = 3,
    kNetStateLoggedIn = 4,
    kNetStateRefused = 5,
    kNetStateWaitingToRetry = 6
};

enum {
    kNetMaxMessage = 262144,
    kNetQueueNodes = 10,
    kNetQueuePacket = 5120,
    kNetMaxMediaQueued = 4,
    kNetMaxTalkData = 5084,
    kNetMaxCommandData = 5100,
    kNetServerInfoSize = 106
};

enum { kNetNodeMedia = 1, kNetNodeControl = 2 };

typedef struct SendQueueNode {
    struct SendQueueNode* previous;
    struct SendQueueNode* next;
    uint8_t inUse;
    uint8_t kind; /* kNetNodeMedia or kNetNodeControl */
    uint32_t totalLength;
    uint8_t packet[kNetQueuePacket];
} SendQueueNode;

/* Outgoing messages. Filled by the owner's polling thread and by senders on
 * other threads (commands, talk audio). */
typedef struct SendQueue {
    /* all fields below are guarded by `lock` */
    SendQueueNode pool[kNetQueueNodes];
    SendQueueNode* head; /* oldest queued */
    SendQueueNode* tail;
    uint8_t count;
    uint32_t mediaCount;
    uint32_t headSent; /* bytes of the head packet already handed to the socket */
    pthread_mutex_t lock;
} SendQueue;

typedef struct NetSession NetSession;

typedef int32_t (*NetSessionCloseFn)(NetSession* session);
typedef int32_t (*NetSessionDestroyFn)(NetSession* session);
typedef int32_t (*NetSessionSendAudioFn)(NetSession* session, const uint8_t* data, int32_t length);
/* `command` is a four-character tag ("SFPS"); only its first four bytes are read. */
typedef int32_t (*NetSessionPostCommandFn)(NetSession* session, const char* command,
                                           const uint8_t* data, int32_t length);
typedef PollResult (*NetSessionPollFn)(NetSession* session);

struct NetSession {
    /* public: read by the owner right after `poll` returns; other threads read
     * only `state` and `wantTalk` */
    int32_t state;
    uint32_t previousSecondFrames;
    uint32_t frameSequence;
    uint32_t frameSeconds;
    uint32_t frameMicroseconds;
    char frameType;
    int32_t payloadLength;
    uint8_t* payload;    /* inside receiveBuffer; valid until the next poll */
    uint8_t* viewWindow; /* 21-byte block of the last "R24C" video header, or null */
    int32_t wantVideo;
    int32_t wantAudio;
    int32_t wantTalk;
    int32_t option3;
    int32_t option4;
    int32_t option5;
    uint8_t serverInfo[kNetServerInfoSize];
    uint8_t statusPrevious[4];

    /* operation table */
    NetSessionCloseFn close;
    NetSessionDestroyFn destroy;
    NetSessionSendAudioFn sendAudio;
    NetSessionPostCommandFn postCommand;
    NetSessionPollFn poll;

    /* private to the library */
    int32_t socket; /* written under sendQueue.lock; -1 when none */
    uint32_t lastCountedSecond;
    uint32_t framesThisSecond;
    uint32_t deadline; /* wall-clock seconds; 0 = none */
    uint32_t keepAliveDeadline;
    char user[16];
    uint8_t encodedPassword[32];
    char alias[32];
    char host[64];
    uint16_t port;
    uint32_t messageLength;
    uint32_t received;
    uint8_t receiveBuffer[kNetMaxMessage];
    SendQueue sendQueue;
    uint32_t audioSequence; /* guarded by sendQueue.lock */
};

/* Creates a session in state 0; nothing is sent before the first poll.
 * Returns null when memory runs out or a text is too long (host 64, alias 32,
 * user 16, password 16 characters or more). `alias` may be null. */
NetSession* NETSESSION_Init(const char* host, int32_t port, const char* alias, const char* user,
                            const char* password, int32_t options);

typedef NetSession* (*NetSessionInitFn)(const char* host, int32_t port, const char* alias,
                                        const char* user, const char* password, int32_t options);

#ifdef __cplusplus
}
#endif

#endif /* VANTREL_NETLIB_NET_SESSION_H */
