/*
 * Counts live guards in one process-wide shared state. The first guard calls inhibit on the
 * current inhibitor, and the last guard releases the one recorded as holder.
 */
#include "controls/common/screen_saver_guard.h"

namespace vtl::control {

ScreenSaverGuard::Shared& ScreenSaverGuard::shared() {
    static Shared s;
    return s;
}

ScreenSaverGuard::ScreenSaverGuard() {
    std::shared_ptr<DesktopInhibitor> first;
    {
        Shared& s = shared();
        std::lock_guard lock(s.mutex);
        // Recording the holder keeps a later setInhibitor from redirecting the release to another
        // inhibitor.
        if (s.count++ == 0) first = s.holder = s.inhibitor;
    }
    if (first) first->inhibit();
}

ScreenSaverGuard::~ScreenSaverGuard() {
    std::shared_ptr<DesktopInhibitor> last;
    {
        Shared& s = shared();
        std::lock_guard lock(s.mutex);
        if (--s.count == 0) last = std::move(s.holder);
    }
    // The inhibitor is called outside the lock, so a slow desktop call never holds up other
    // guards.
    if (last) last->release();
}

void ScreenSaverGuard::setInhibitor(std::shared_ptr<DesktopInhibitor> inhibitor) {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    s.inhibitor = std::move(inhibitor);
}

int ScreenSaverGuard::count() {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    return s.count;
}

}  // namespace vtl::control
