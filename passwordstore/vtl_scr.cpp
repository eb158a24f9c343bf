// The C exports of libVtlScr.so. No exception leaves the library: anything
// unexpected is a store error.

#include "passwordstore/vtl_scr.h"

#include "passwordstore/password_store.h"

namespace ps = vtl::passwordstore;

namespace {

// systemEnvironment() is called inside the try, so its failures also come back as kStoreError,
// like any exception from the body.
template <class Body>
int guarded(Body body) {
    try {
        return body(ps::systemEnvironment());
    } catch (...) {
        return ps::kStoreError;
    }
}

}  // namespace

extern "C" {

// Each export builds a fresh environment per call, which matches the header's promise that nothing
// is kept between calls.
int IsAdmin(const char* password) {
    return guarded([&](const ps::Environment& env) { return ps::isAdmin(env, password); });
}

int WritePasswd(const char* password, const char* confirmation) {
    return guarded(
        [&](const ps::Environment& env) { return ps::writePasswd(env, password, confirmation); });
}

int EnablePasswd(int flag) {
    return guarded([&](const ps::Environment& env) { return ps::enablePasswd(env, flag); });
}

int IsEnablePasswd(void) {
    return guarded([](const ps::Environment& env) { return ps::isEnablePasswd(env); });
}

int IsLanCard(void) {
    return guarded([](const ps::Environment& env) { return ps::isLanCard(env); });
}

}  // extern "C"
