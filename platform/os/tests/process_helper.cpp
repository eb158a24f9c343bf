// A small program the process tests start as a child:
//   process_helper stubborn FILE       ignores SIGTERM (then makes FILE), runs up to 60 s
//   process_helper wait-event NAME     exits 0 when the event NAME is set, 3 after 30 s
//   process_helper hold-lock DIR NAME  holds the lock NAME in DIR for up to 60 s
//   process_helper exit N              exits with N

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/instance_lock.h"
#include "platform/os/named_event.h"

int main(int argc, char** argv) {
    using namespace vtl::os;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "stubborn" && argc > 2) {
        ::signal(SIGTERM, SIG_IGN);
        if (FILE* ready = std::fopen(argv[2], "w")) std::fclose(ready);
        for (int i = 0; i < 600; ++i)
            ::usleep(100'000);
        return 0;
    }
    if (mode == "wait-event" && argc > 2) {
        auto event = NamedEvent::open(argv[2], NamedEvent::Open::ExistingOnly);
        if (!event) return 2;
        return event->wait(30'000) ? 0 : 3;
    }
    if (mode == "hold-lock" && argc > 3) {
        auto lock = InstanceLock::take(argv[2], argv[3]);
        if (!lock) return 2;
        for (int i = 0; i < 600; ++i)
            ::usleep(100'000);
        return 0;
    }
    if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
    return 64;
}
