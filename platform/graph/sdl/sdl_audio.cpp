/*
 * Gives the one process-wide mutex for SDL audio and lists the capture devices.
 */
#include "platform/graph/sdl/sdl_audio.h"

namespace vtl::graph::sdl {

std::mutex& sdlAudioMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string> captureDeviceNames() {
    std::vector<std::string> names;
    std::lock_guard lock(sdlAudioMutex());
    // Takes the subsystem for this call only and quits it after, leaving SDL's count as before. A
    // null name becomes an empty string.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return names;
    const int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 1);
        names.emplace_back(name ? name : "");
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

}  // namespace vtl::graph::sdl
