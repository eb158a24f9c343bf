// Vantrel: the manager. Starts as the start-up sequence says, then opens the
// main window with its panes. "--screenshot FILE --after SECONDS" saves the
// window after that many seconds and ends, for runs without a display.

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "controls/common/desktop_inhibitor.h"
#include "manager/core/startup.h"
#include "manager/core/system_startup.h"
#include "manager/ui/main_window.h"
#include "platform/com/registry.h"
#include "platform/os/suite_folder.h"

namespace {

using namespace vtl::manager;

class QtStartupPlatform final : public StartupPlatform {
  public:
    std::optional<std::filesystem::path> suiteFolder() override { return vtl::os::suiteFolder(); }
    std::vector<ScreenRect> screens() override {
        std::vector<ScreenRect> rects;
        for (QScreen* s : QGuiApplication::screens()) {
            const QRect g = s->geometry();
            rects.push_back({g.x(), g.y(), g.width(), g.height()});
        }
        return rects;
    }
    std::unique_ptr<Held> takeInstanceLock(std::string_view name) override {
        return takeSystemInstanceLock(name);
    }
    std::filesystem::path moduleFolder() override { return vtl::os::executableFolder(); }
    bool loadModule(const std::filesystem::path& file) override { return modules_.load(file); }
    // Sound devices are the audio renderer's business; the manager assumes one.
    int audioDeviceCount() override { return 1; }
    Answer showMessage(const std::string& text, Buttons buttons) override {
        const auto choice = QMessageBox::warning(
            nullptr, QString::fromStdString(std::string(kProgramName)),
            QString::fromStdString(text),
            buttons == Buttons::Ok ? QMessageBox::Ok : QMessageBox::Ok | QMessageBox::Cancel);
        return choice == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
    }

  private:
    ModuleSet modules_;
};

struct ProgramOptions {
    std::string screenshot;
    double afterSeconds = 5;
    std::vector<std::string> rest;
};

std::optional<ProgramOptions> parse(int argc, char** argv) {
    ProgramOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--screenshot" || a == "--after") && i + 1 >= argc) return std::nullopt;
        if (a == "--screenshot") {
            o.screenshot = argv[++i];
        } else if (a == "--after") {
            char* end = nullptr;
            o.afterSeconds = std::strtod(argv[++i], &end);
            if (!end || *end || o.afterSeconds < 0) return std::nullopt;
        } else {
            o.rest.push_back(a);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: Vantrel [--screenshot FILE [--after SECONDS]]\n");
        return 2;
    }
    QApplication app(argc, argv);
    QtStartupPlatform platform;
    TextLookup texts;
    StartupResult start = runStartup(options->rest, platform, texts, nullptr);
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
        window.show();
        if (!options->screenshot.empty()) {
            QTimer::singleShot(int(options->afterSeconds * 1000), &app, [&] {
                const QImage image = window.grab().toImage();
                if (image.save(QString::fromStdString(options->screenshot), "PNG")) {
                    std::printf("screenshot %s\n", options->screenshot.c_str());
                } else {
                    std::fprintf(stderr, "Vantrel: cannot save %s\n", options->screenshot.c_str());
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
