/*
 * Connects ScreenSaverGuard to the freedesktop screen-saver service over the D-Bus session bus.
 * installDesktopInhibitor checks the platform once per process. On a real GUI platform with a
 * connected session bus, it gives the guard a SessionBusInhibitor. inhibit asks the service for a
 * cookie, and release hands that cookie back.
 */
#include "controls/common/desktop_inhibitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <mutex>

#include "controls/common/screen_saver_guard.h"
#include "platform/os/log.h"

namespace vtl::control {
namespace {

class SessionBusInhibitor final : public DesktopInhibitor {
  public:
    void inhibit() override {
        // A fresh proxy is made for each call; only the cookie and the held flag persist between
        // calls.
        QDBusInterface screenSaver(kService, kPath, kService, QDBusConnection::sessionBus());
        QDBusReply<uint> reply =
            screenSaver.call(QStringLiteral("Inhibit"), QStringLiteral("Vantrel"),
                             QStringLiteral("Showing live camera video"));
        // When the service is absent or refuses, the failure is only logged and held_ stays false,
        // so a later release does nothing.
        if (reply.isValid()) {
            cookie_ = reply.value();
            held_ = true;
        } else {
            os::Log("controls").info("the desktop refused to inhibit its screen saver");
        }
    }
    void release() override {
        // Without a held cookie there is nothing to hand back, and a second release after the
        // first does nothing.
        if (!held_) return;
        QDBusInterface screenSaver(kService, kPath, kService, QDBusConnection::sessionBus());
        screenSaver.call(QStringLiteral("UnInhibit"), cookie_);
        held_ = false;
    }

  private:
    static inline const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
    uint cookie_ = 0;
    bool held_ = false;
};

}  // namespace

void installDesktopInhibitor() {
    // call_once installs at most once, even across threads. A first call that finds no bus is
    // never retried.
    static std::once_flag once;
    std::call_once(once, [] {
        // Off-screen and minimal platforms have no screen to blank, so the
        // desktop's session bus is left alone there.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
        // Without a connected session bus, no inhibitor is set and the guard stays a no-op.
        if (!QDBusConnection::sessionBus().isConnected()) return;
        ScreenSaverGuard::setInhibitor(std::make_shared<SessionBusInhibitor>());
    });
}

}  // namespace vtl::control
