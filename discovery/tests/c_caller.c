/* Uses libLUMOM.so the way the manager does: loaded by absolute path with
 * dlopen, each export found with dlsym, answers collected in the callback. */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <pthread.h>
#include <string.h>
#include <time.h>

#include "discovery/lumom.h"

typedef struct LumoApi {
    void* handle;
    LumoSetNotifyWindowFn setNotifyWindow;
    LumoReleaseNotifyWindowFn releaseNotifyWindow;
    LumoSearchFn search;
    LumoRemoteScanFn remoteScan;
} LumoApi;

/* ISO C has no cast from an object pointer to a function pointer; POSIX
 * guarantees the representations agree, so the bytes are copied. */
static int find(void* handle, const char* name, void* function, size_t size) {
    void* symbol = dlsym(handle, name);
    memcpy(function, &symbol, size);
    return symbol != NULL;
}

int lumoLoad(const char* path, LumoApi* api) {
    int ok = 1;
    memset(api, 0, sizeof *api);
    api->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!api->handle) return 0;
    ok &= find(api->handle, "lumoSetNotifyWindow", &api->setNotifyWindow,
               sizeof api->setNotifyWindow);
    ok &= find(api->handle, "lumoReleaseNotifyWindow", &api->releaseNotifyWindow,
               sizeof api->releaseNotifyWindow);
    ok &= find(api->handle, "lumoSearch", &api->search, sizeof api->search);
    ok &= find(api->handle, "lumoRemoteScan", &api->remoteScan, sizeof api->remoteScan);
    return ok;
}

void lumoUnload(LumoApi* api) {
    if (api->handle) dlclose(api->handle);
    api->handle = NULL;
}

typedef struct Collector {
    pthread_mutex_t lock; /* guards count and records */
    int count;
    int room;
    int wrongCall;
    LumoRecord* records;
} Collector;

static void collect(void* context, uint32_t message, uintptr_t param, const void* record) {
    Collector* c = (Collector*)context;
    pthread_mutex_lock(&c->lock);
    if (message != LUMO_MESSAGE_ANSWER || param != LUMO_PARAM_ANSWER) c->wrongCall = 1;
    if (c->count < c->room) memcpy(&c->records[c->count], record, sizeof(LumoRecord));
    c->count++;
    pthread_mutex_unlock(&c->lock);
}

static int collected(Collector* c) {
    int n;
    pthread_mutex_lock(&c->lock);
    n = c->count;
    pthread_mutex_unlock(&c->lock);
    return n;
}

/* Registers, sends a search (host NULL) or a remote scan, waits until `want`
 * answers came or `waitMs` passed, releases. Returns the number of answers
 * (at most `room` are kept), or -1 when the library does not load or the
 * callback was called with the wrong message; *result is the request's result. */
int lumoCollect(const char* path, const char* host, int port, int want, int waitMs,
                LumoRecord* records, int room, int* result) {
    LumoApi api;
    Collector c;
    struct timespec pause = {0, 10 * 1000 * 1000};
    int waited, n;
    if (!lumoLoad(path, &api)) return -1;
    pthread_mutex_init(&c.lock, NULL);
    c.count = 0;
    c.room = room;
    c.wrongCall = 0;
    c.records = records;
    *result = api.setNotifyWindow(collect, &c);
    if (*result == kLumoOk) {
        *result = host ? api.remoteScan(host, port) : api.search(-1);
        for (waited = 0; waited < waitMs && collected(&c) < want; waited += 10)
            nanosleep(&pause, NULL);
        api.releaseNotifyWindow();
    }
    lumoUnload(&api);
    n = c.wrongCall ? -1 : c.count;
    pthread_mutex_destroy(&c.lock);
    return n;
}
