// VantrelViewer: finds and plays the manager's recordings. One per user; a
// second start brings the running one to the front and exits.

#include <QApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include "common/drive_settings.h"
#include "platform/os/instance_lock.h"
#include "platform/os/suite_folder.h"

#include "viewer/ui/browser_window.h"
#include "viewer/ui/player_view.h"
#include "viewer/ui/single_instance.h"

namespace {

// SIGTERM and SIGINT close the window the ordinary way, so the drive
// browsed is stored as on any other close.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vtl;
    QApplication app(argc, argv);
    std::string why;
    auto lock = os::InstanceLock::take(viewer::kViewerLockName, &why);
    if (!lock) {
        if (!viewer::raiseRunningViewer()) {
            std::fprintf(stderr, "VantrelViewer: already running, but it did not answer\n");
        }
        return 0;
    }
    viewer::ViewerTexts texts;
    texts.load();
    viewer::BrowserWindow::Options options;
    options.settingsFile = viewer::viewerSettingsFile();
    options.settings = viewer::ViewerSettings::load(options.settingsFile);
    options.drives = common::loadDriveMap();
    viewer::BrowserWindow window(options, texts);
    viewer::PlayerView::Hooks hooks;
    hooks.treeSelection = [&window] { return window.resolveItem(window.tree()->currentItem()); };
    // The next recording of the same channel that day: the next item at the
    // same level of the tree.
    hooks.nextRecording = [&window](const std::filesystem::path& shown) -> std::filesystem::path {
        for (QTreeWidgetItemIterator it(window.tree()); *it; ++it) {
            if (window.resolveItem(*it) != shown) continue;
            QTreeWidgetItem* parent = (*it)->parent();
            if (!parent) return {};
            const int at = parent->indexOfChild(*it);
            if (at + 1 >= parent->childCount()) return {};
            QTreeWidgetItem* next = parent->child(at + 1);
            window.tree()->setCurrentItem(next);
            return window.resolveItem(next);
        }
        return {};
    };
    hooks.stillFolder = [&window] {
        return window.browser().realRoot().value_or(std::filesystem::path());
    };
    auto* player = new viewer::PlayerView(texts, hooks, window.playerArea());
    auto* playerLayout = new QVBoxLayout(window.playerArea());
    playerLayout->setContentsMargins(0, 0, 0, 0);
    playerLayout->addWidget(player);
    QObject::connect(&window, &viewer::BrowserWindow::playRequested, player,
                     [player](const QString& path) { player->openRecording(path.toStdString()); });

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
            char byte = 0;
            (void)!::read(signalPipe[0], &byte, 1);
            // No window may refuse this close, not even the rebuild's.
            QCoreApplication::exit(0);
        });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }

    viewer::RaiseListener listener;
    QObject::connect(&listener, &viewer::RaiseListener::raiseRequested, &window, [&window] {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
        std::fprintf(stderr, "VantrelViewer: raised\n");
    });
    window.show();
    viewer::storeHandle(options.settingsFile, static_cast<int64_t>(window.winId()));
    if (!listener.listen()) std::fprintf(stderr, "VantrelViewer: cannot listen for raise\n");
    return app.exec();
}
