// Vantrel: the manager. Starts as the start-up sequence says, then opens the
// main window with its panes. "--screenshot FILE --after SECONDS" saves the
// window after that many seconds and ends, for runs without a display.

#include <QApplication>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/drive_settings.h"
#include "controls/common/desktop_inhibitor.h"
#include "manager/core/discovery_binding.h"
#include "manager/core/login.h"
#include "manager/core/playback.h"
#include "manager/core/space_manager_process.h"
#include "manager/core/startup.h"
#include "manager/core/storage_monitor.h"
#include "manager/core/system_startup.h"
#include "manager/ui/about_box.h"
#include "manager/ui/login_dialog.h"
#include "manager/ui/main_window.h"
#include "manager/ui/message_box.h"
#include "manager/ui/node_dialog.h"
#include "manager/ui/node_tree_view.h"
#include "manager/ui/startup_platform.h"
#include "manager/ui/storage_dialogs.h"
#include "manager/ui/storage_gauge.h"
#include "platform/com/registry.h"
#include "platform/os/suite_folder.h"
#include "platform/qt/ui_thread.h"

namespace {

using namespace vtl::manager;

// An empty screenshot means no screenshot is taken. Any argument that is not one of the two
// options is kept in rest, in order, for the start-up sequence.
struct ProgramOptions {
    std::string screenshot;
    double afterSeconds = 5;
    std::vector<std::string> rest;
};

std::optional<ProgramOptions> parse(int argc, char** argv) {
    ProgramOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // --screenshot or --after given last, without its value, fails the parse, which prints the
        // usage text and exits with 2.
        if ((a == "--screenshot" || a == "--after") && i + 1 >= argc) return std::nullopt;
        if (a == "--screenshot") {
            o.screenshot = argv[++i];
        } else if (a == "--after") {
            char* end = nullptr;
            o.afterSeconds = std::strtod(argv[++i], &end);
            // strtod must use up the whole value: "5s" or a negative number is refused.
            if (!end || *end || o.afterSeconds < 0) return std::nullopt;
        } else {
            o.rest.push_back(a);
        }
    }
    return o;
}

// SIGTERM and SIGINT close the window as its close box does, without the
// command gate; the handler only writes a byte the UI thread reads.
int signalPipe[2] = {-1, -1};

// Only write() runs inside the handler; its result is ignored. Before the pipe exists the
// descriptor is -1 and the write just fails.
void onSignal(int) {
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: Vantrel [--screenshot FILE [--after SECONDS]]\n");
        return 2;
    }
    QApplication app(argc, argv);
    ModuleSet modules;
    ui::QtStartupPlatform platform(modules);
    TextLookup texts;
    ModulePasswordStore passwords(modules);
    ui::LoginHooks login(passwords, texts);
    LoginStartupGate startGate(login, texts);
    // The start-up sequence may finish the program before any window exists; its exit code is then
    // returned as is.
    StartupResult start = runStartup(options->rest, platform, texts, &startGate);
    if (start.outcome != StartupResult::Outcome::Run) return start.exitCode;

    vtl::com::Registry::instance().scan(vtl::os::moduleFolder());
    vtl::control::installDesktopInhibitor();
    int exitCode = 0;
    {
        ui::MainWindowOptions windowOptions;
        windowOptions.files = {start.folder, start.instance};
        windowOptions.display = start.display;
        windowOptions.audio = start.audio;
        ui::MainWindow window(std::move(windowOptions), texts);
        login.setParent(&window);
        LoginCommandGate commandGate(login, texts);
        bool signalled = false;
        // Once a signal has arrived, the gate allows everything, so a close from a signal is never
        // blocked by the login check.
        window.commandGate = [&] {
            return signalled || commandGate.allow(GatedCommand::SystemSettings);
        };

        // The node dialog searches through libLUMOM.so, loaded by the
        // start-up sequence's module check.
        std::string lumoError;
        std::unique_ptr<LumoBinding> discovery = LumoBinding::load(
            vtl::os::executableFolder() / "libLUMOM.so", vtl::qt::uiPoster(), &lumoError);
        // A missing library only disables the device search: the dialogs get a null binding.
        if (!discovery) std::fprintf(stderr, "Vantrel: no device search: %s\n", lumoError.c_str());
        // Built anew for each dialog, so it carries the window's current settings.
        auto dialogContext = [&] {
            return ui::NodeDialogContext{window.settings(), texts, discovery.get(), start.audio,
                                         nullptr};
        };
        QObject::connect(&window, &ui::MainWindow::addNodeRequested, &window, [&] {
            // The tree is rebuilt only when the dialog reports a change.
            if (ui::addNodeWithDialog(&window, dialogContext(), window.registry()))
                window.tree()->rebuild();
        });
        QObject::connect(&window, &ui::MainWindow::modifyNodeRequested, &window, [&](int position) {
            if (ui::modifyNodeWithDialog(&window, dialogContext(), window.registry(), position))
                window.tree()->rebuild();
        });

        PlaybackLauncher playback;
        QObject::connect(&window, &ui::MainWindow::playbackRequested, &window, [&] {
            if (playback.run(nullptr) == PlaybackLauncher::Result::Failed)
                std::fprintf(stderr, "Vantrel: no playback viewer could be started\n");
        });

        // The storage display and the space manager beside the window: the
        // disk check starts the space manager when it is not running, now and
        // at every storage tick; it is stopped at shutdown.
        std::string why;
        auto spaceManager = SpaceManagerProcess::create(
            vtl::os::siblingProgram(SpaceManagerProcess::kProgram), {}, &why);
        std::unique_ptr<StorageMonitor> storage;
        vtl::os::DriveMap drives = vtl::common::loadDriveMap();
        // The gauge is parented to the window, which deletes it. It is placed at a fixed position
        // in the window.
        auto* gauge = new ui::StorageGauge(texts, &window);
        gauge->setGeometry(780, 534, 230, 56);
        if (spaceManager) {
            storage =
                std::make_unique<StorageMonitor>(*spaceManager, vtl::common::loadDriveMap(), texts);
            StorageConfig config;
            config.saveFolder = window.settings().saveFolder;
            config.driveName = window.nodeFileSettings().driveName;
            config.thresholdIndex = window.nodeFileSettings().storageLimit;
            loadSpaceManagerKeys(start.folder / "Vantrel.ini", config);
            storage->setConfig(std::move(config));
            // Captures gauge by value and the rest by reference. The referenced locals live in the
            // same block as app.exec, so they outlive every timer call.
            auto checkDisk = [&, gauge] {
                const StorageCheck check = storage->checkDisk();
                gauge->setState(check.gauge);
                for (const std::string& line : check.information)
                    std::fprintf(stderr, "Vantrel: %s\n", line.c_str());
                if (check.box)
                    ui::showModalMessage(&window, QStringLiteral("Vantrel"),
                                         QString::fromStdString(*check.box));
            };
            // Runs once now, then on every storage tick through the pool's hook.
            checkDisk();
            window.pool().onStorageTimer = checkDisk;
        } else {
            std::fprintf(stderr, "Vantrel: no space manager: %s\n", why.c_str());
        }

        // The system settings: storage (when the space manager could be set
        // up) and the password.
        std::optional<StorageStore> storageStore;
        std::optional<ui::StorageDialogServices> storageServices;
        // The storage page exists only with a space manager, so storageServices stays empty
        // without one and the settings dialog shows only the password page.
        if (spaceManager) {
            storageStore.emplace(StorageStore{*spaceManager, start.folder / "Vantrel.ini",
                                              window.nodeFileSettings(), window.recordingRoot(),
                                              [&] { return window.saveNodeFile(); }});
            storageServices.emplace(
                ui::StorageDialogServices{*storageStore, drives, texts, storage.get(), {}, {}});
        }
        // Called each time a settings dialog is built. The new widgets are parented to the dialog
        // and go away with it.
        window.settingsPages = [&](ui::SystemSettingsDialog& dialog) {
            if (storageServices) {
                auto* page = new QWidget(&dialog);
                auto* layout = new QVBoxLayout(page);
                auto* group = new ui::RecordStorageGroup(texts, page);
                const NodeFileSettings& stored = window.nodeFileSettings();
                group->setChoice({stored.timerInterval, stored.deleteUnit, stored.storageLimit});
                layout->addWidget(group);
                auto* location = new QPushButton(
                    QString::fromStdString(texts.text(texts::kChangeStorageLocation)), page);
                QObject::connect(location, &QPushButton::clicked, page, [&, page] {
                    bool recording = false;
                    // Any pool slot whose state is above 1 counts as recording, and the location
                    // change is told so.
                    for (int i = 0; i < kPoolSize; ++i)
                        recording = recording || window.pool().state(i) > 1;
                    ui::changeStorageLocation(page, *storageServices, recording);
                });
                layout->addWidget(location);
                layout->addStretch();
                dialog.addPage(
                    page, QString::fromStdString(texts.text(texts::kRecordStorage)),
                    [&, group] { return ui::storeRecordStorage(*group, *storageServices) == 0; });
            }
            auto* password = new ui::PasswordPanel(passwords, texts, &dialog);
            dialog.addPage(password, QStringLiteral("Password"),
                           [password] { return password->apply(); });
        };

        // The socket pair serves as a self-pipe. If it cannot be made, no handlers are installed
        // and SIGTERM and SIGINT keep their default action.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
            auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
            QObject::connect(notifier, &QSocketNotifier::activated, &window, [&] {
                char byte = 0;
                (void)!::read(signalPipe[0], &byte, 1);
                // The flag is set before closing so that the command gate lets this close through.
                signalled = true;
                window.close();
            });
            std::signal(SIGTERM, onSignal);
            std::signal(SIGINT, onSignal);
        }
        window.show();
        if (!options->screenshot.empty()) {
            // The delay is converted to milliseconds: 2.5 seconds becomes 2500 ms.
            QTimer::singleShot(int(options->afterSeconds * 1000), &app, [&] {
                const QImage image = window.grab().toImage();
                if (image.save(QString::fromStdString(options->screenshot), "PNG")) {
                    std::printf("screenshot %s\n", options->screenshot.c_str());
                } else {
                    std::fprintf(stderr, "Vantrel: cannot save %s\n", options->screenshot.c_str());
                    // A screenshot that cannot be saved makes the program exit with 3.
                    exitCode = 3;
                }
                std::fflush(stdout);
                window.close();
            });
        }
        app.exec();
    }
    return exitCode;
}
