// The C exports of libLUMOM.so. One registration per process; unloading the
// library ends it and joins its thread. No exception leaves the library.

#include "discovery/lumom.h"

#include <cerrno>

#include "discovery/discovery.h"

namespace {

vtl::discovery::Lumo& lumo() {
    // Destroyed when the library is unloaded (or at exit).
    static vtl::discovery::Lumo instance;
    return instance;
}

template <class Body>
int guarded(Body body) {
    try {
        return body(lumo());
    } catch (...) {
        return ENOMEM - kLumoSocketErrorBase;
    }
}

}  // namespace

extern "C" {

int lumoSetNotifyWindow(LumoNotifyFn notify, void* context) {
    return guarded([&](vtl::discovery::Lumo& l) { return l.setNotify(notify, context); });
}

int lumoReleaseNotifyWindow(void) {
    return guarded([](vtl::discovery::Lumo& l) { return l.release(); });
}

int lumoSearch(int argument) {
    return guarded([&](vtl::discovery::Lumo& l) { return l.search(argument); });
}

int lumoRemoteScan(const char* host, int port) {
    return guarded([&](vtl::discovery::Lumo& l) { return l.remoteScan(host, port); });
}

}  // extern "C"
