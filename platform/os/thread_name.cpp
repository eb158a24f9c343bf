/*
 * Names the calling thread, cutting the name to the 15 characters Linux keeps.
 */
#include "platform/os/thread_name.h"

#include <pthread.h>

#include <algorithm>
#include <string>

namespace vtl::os {

void nameThisThread(std::string_view name) {
    constexpr size_t kLinuxLimit = 15;
    // The kernel limit counts 16 bytes including the terminating null, and pthread_setname_np
    // refuses a longer name outright.
    const std::string cut(name.substr(0, std::min(name.size(), kLinuxLimit)));
    pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace vtl::os
