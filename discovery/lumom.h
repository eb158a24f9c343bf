/* The discovery library LUMOM: finds cameras and video streamers on the local
 * network by an IPv4 broadcast and an IPv6 multicast search, or by asking one
 * host (a remote scan), and hands every valid answer to the registered
 * callback as a fixed 268-byte record.
 *
 * Answers arrive on the library's own thread, which runs while a callback is
 * registered. The record is valid only during the call. Every function may be
 * called from inside the callback.
 *
 * Results: kLumoOk (-1) on success, a usage error 2001...2005, or a socket
 * error as errno - 10000. */
#ifndef LUMOM_H
#define LUMOM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kLumoOk = -1,
    kLumoNotRegistered = 2001,     /* lumoReleaseNotifyWindow without a registration */
    kLumoNoWindow = 2002,          /* a search or remote scan without a registration */
    kLumoAlreadyRegistered = 2003, /* lumoSetNotifyWindow while one is registered */
    kLumoBadArgument = 2004,       /* no callback, or a port outside 1...65535 */
    kLumoBadHost = 2005,           /* unresolvable host, or no socket of its family */
    kLumoSocketErrorBase = 10000   /* a socket error is errno - kLumoSocketErrorBase */
};

/* The message and first parameter every answer is delivered with. */
#define LUMO_MESSAGE_ANSWER 35447u
#define LUMO_PARAM_ANSWER 1u

/* One answer. All bytes are zero unless set. */
typedef struct LumoRecord {
    uint8_t ipv4Address[4];  /* 0: sender's IPv4 address, network order; 0 over IPv6 */
    uint8_t model;           /* 4: camera model number */
    uint8_t deviceDataA[4];  /* 5: passed on unchanged */
    uint8_t deviceDataB[2];  /* 9: passed on unchanged */
    uint8_t deviceDataC;     /* 11: low 7 bits */
    uint32_t audio;          /* 12: audio flag from the answer's options, 0 when absent */
    char secondText[128];    /* 16: NOT terminated when 128 bytes long: read it bounded */
    char name[32];           /* 144: at most 31 bytes, then at least one zero byte */
    uint8_t ipv6Address[16]; /* 176: sender's IPv6 address for answers over IPv6 */
    uint32_t ipv6ScopeId;    /* 192: scope (interface index) of a link-local IPv6 sender, else 0 */
    uint8_t reserved[72];    /* 196: zero */
} LumoRecord;

#ifdef __cplusplus
#define LUMO_STATIC_ASSERT static_assert
#else
#define LUMO_STATIC_ASSERT _Static_assert
#endif
LUMO_STATIC_ASSERT(sizeof(LumoRecord) == 268, "LumoRecord is 268 bytes");
LUMO_STATIC_ASSERT(offsetof(LumoRecord, model) == 4, "model at 4");
LUMO_STATIC_ASSERT(offsetof(LumoRecord, deviceDataA) == 5, "device data A at 5");
LUMO_STATIC_ASSERT(offsetof(LumoRecord, deviceDataB) == 9, "device data B at 9");
LUMO_STATIC_ASSERT(offsetof(LumoRecord, deviceDataC) == 11, "device data C at 11");
LUMO_STATIC_ASSERT(offsetof(LumoRecord, audio) == 12, "audio at 12");
LUMO_STATIC_ASSERT(offsetof(LumoRecord, secondText) == 16, "second text at 16");
LUMO_STATIC_ASSERT(offsetof(LumoRecord, name) == 144, "name at 144");
LUMO_STATIC_ASSERT(offsetof(LumoRecord, ipv6Address) == 176, "IPv6 address at 176");
LUMO_STATIC_ASSERT(offsetof(LumoRecord, ipv6ScopeId) == 192, "IPv6 scope at 192");
#undef LUMO_STATIC_ASSERT

/* Called on the library's thread with LUMO_MESSAGE_ANSWER, LUMO_PARAM_ANSWER
 * and the record. */
typedef void (*LumoNotifyFn)(void* context, uint32_t message, uintptr_t param, const void* record);

/* Registers the callback and starts the library's thread. */
int lumoSetNotifyWindow(LumoNotifyFn notify, void* context);
/* Ends the registration: closes the sockets and joins the thread. Called from
 * inside the callback it ends the registration at once and the thread stops
 * when the callback returns. Also done when the library is unloaded. */
int lumoReleaseNotifyWindow(void);
/* Broadcasts a search (the low byte of `argument` goes into the request) and
 * listens for 5000 ms after the last request. Returns at once; the IPv6
 * requests go out 100 ms apart from the library's thread. */
int lumoSearch(int argument);
/* Sends a remote-scan request to `host` (a name or an address) at `port`. */
int lumoRemoteScan(const char* host, int port);

typedef int (*LumoSetNotifyWindowFn)(LumoNotifyFn, void*);
typedef int (*LumoReleaseNotifyWindowFn)(void);
typedef int (*LumoSearchFn)(int);
typedef int (*LumoRemoteScanFn)(const char*, int);

#ifdef __cplusplus
}
#endif

#endif /* LUMOM_H */
