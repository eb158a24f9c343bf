/* Loads libVtlScr.so the way the manager does: by absolute path with dlopen,
 * each export found with dlsym. */
#include <dlfcn.h>
#include <stddef.h>
#include <string.h>

#include "passwordstore/vtl_scr.h"

typedef struct VtlScrApi {
    void* handle;
    VtlScrIsAdminFn isAdmin;
    VtlScrWritePasswdFn writePasswd;
    VtlScrEnablePasswdFn enablePasswd;
    VtlScrIsEnablePasswdFn isEnablePasswd;
    VtlScrIsLanCardFn isLanCard;
} VtlScrApi;

/* ISO C has no cast from an object pointer to a function pointer; POSIX
 * guarantees the representations agree, so the bytes are copied. */
static int find(void* handle, const char* name, void* function, size_t size) {
    void* symbol = dlsym(handle, name);
    memcpy(function, &symbol, size);
    return symbol != NULL;
}

int vtlScrLoad(const char* path, VtlScrApi* api) {
    api->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    int ok = 1;
    if (!api->handle) return 0;
    ok &= find(api->handle, "IsAdmin", &api->isAdmin, sizeof api->isAdmin);
    ok &= find(api->handle, "WritePasswd", &api->writePasswd, sizeof api->writePasswd);
    ok &= find(api->handle, "EnablePasswd", &api->enablePasswd, sizeof api->enablePasswd);
    ok &= find(api->handle, "IsEnablePasswd", &api->isEnablePasswd, sizeof api->isEnablePasswd);
    ok &= find(api->handle, "IsLanCard", &api->isLanCard, sizeof api->isLanCard);
    return ok;
}

void vtlScrUnload(VtlScrApi* api) {
    if (api->handle) dlclose(api->handle);
    api->handle = NULL;
}
