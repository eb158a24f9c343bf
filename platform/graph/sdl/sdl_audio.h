#pragma once
// SDL's audio subsystem as every user in this module takes it: SDL counts
// its subsystem users without a lock of its own, and renderers and capture
// filters of several graphs open and close devices at once.

#include <SDL2/SDL.h>

#include <mutex>
#include <string>
#include <vector>

namespace vtl::graph::sdl {

// Held around every SDL_InitSubSystem/SDL_QuitSubSystem and device open and close.
std::mutex& sdlAudioMutex();

// SDL's capture devices in SDL's order, asked once with the subsystem taken
// for the call. Empty when there is no sound.
std::vector<std::string> captureDeviceNames();

}  // namespace vtl::graph::sdl
