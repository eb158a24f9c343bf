#pragma once
// Keeps the desktop awake while any camera control exists: the first control
// asks the desktop to inhibit its screen saver, the last one to go hands the
// previous state back. Nothing is ever forced "on": releasing only withdraws
// our own request.
//
// The desktop side is a replaceable DesktopInhibitor; without one (no
// desktop session, a hidden recorder process) nothing happens. Controls are
// created and destroyed on their host's thread; the count has its own lock
// and the inhibitor is called outside it.

#include <memory>
#include <mutex>

namespace vtl::control {

class DesktopInhibitor {
  public:
    virtual ~DesktopInhibitor() = default;
    virtual void inhibit() = 0;
    virtual void release() = 0;
};

class ScreenSaverGuard {
  public:
    ScreenSaverGuard();
    ~ScreenSaverGuard();
    ScreenSaverGuard(const ScreenSaverGuard&) = delete;
    ScreenSaverGuard& operator=(const ScreenSaverGuard&) = delete;

    // Takes effect for the next first / last guard.
    static void setInhibitor(std::shared_ptr<DesktopInhibitor> inhibitor);
    static int count();

  private:
    struct Shared {
        std::mutex mutex;
        int count = 0;                                // guarded by mutex
        std::shared_ptr<DesktopInhibitor> inhibitor;  // guarded by mutex
        // The inhibitor that holds our request, so release reaches the same one.
        std::shared_ptr<DesktopInhibitor> holder;  // guarded by mutex
    };
    static Shared& shared();
};

}  // namespace vtl::control
