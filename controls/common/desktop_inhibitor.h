#pragma once
// The desktop side of ScreenSaverGuard on a freedesktop session: the
// screen saver is inhibited through org.freedesktop.ScreenSaver and the
// cookie handed back when the last control goes, which restores whatever
// the user had before.

namespace vtl::control {

// Installs the session-bus inhibitor once, when an application object and a
// session bus exist; otherwise the guard stays a no-op.
void installDesktopInhibitor();

}  // namespace vtl::control
