/*
 * Implements the start-up platform on a desktop with Qt and SDL. The suite folder counts only when
 * it exists as a directory, and screens are copied from Qt's geometry. Instance locks and the
 * module folder come from the OS layer, loaded modules go into the set given at construction, and
 * messages are modal warning boxes.
 */
#include "manager/ui/startup_platform.h"

#include <SDL.h>

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include "platform/os/suite_folder.h"

namespace vtl::manager::ui {

std::optional<std::filesystem::path> QtStartupPlatform::suiteFolder() {
    std::error_code ec;
    std::filesystem::path folder = os::suiteFolder();
    // The error_code overload keeps a failing check from throwing, and such a failure counts as no
    // folder.
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
        return std::nullopt;
    }
    return folder;
}

std::vector<ScreenRect> QtStartupPlatform::screens() {
    std::vector<ScreenRect> rects;
    for (const QScreen* screen : QGuiApplication::screens()) {
        QRect r = screen->geometry();
        rects.push_back({r.x(), r.y(), r.width(), r.height()});
    }
    return rects;
}

std::unique_ptr<Held> QtStartupPlatform::takeInstanceLock(std::string_view name) {
    return takeSystemInstanceLock(name);
}

std::filesystem::path QtStartupPlatform::moduleFolder() {
    return os::moduleFolder();
}

bool QtStartupPlatform::loadModule(const std::filesystem::path& file) {
    return modules_.load(file);
}

int QtStartupPlatform::audioDeviceCount() {
    // Only counted here; the audio modules open the devices they use.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return 0;
    }
    int playback = SDL_GetNumAudioDevices(0);
    int capture = SDL_GetNumAudioDevices(1);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // A negative count is SDL's error and adds nothing, so two playback devices and a failed
    // capture count give 2.
    return (playback > 0 ? playback : 0) + (capture > 0 ? capture : 0);
}

Answer QtStartupPlatform::showMessage(const std::string& text, Buttons buttons) {
    QMessageBox box(
        QMessageBox::Warning, QString::fromUtf8(kProgramName.data(), kProgramName.size()),
        QString::fromStdString(text),
        buttons == Buttons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    // Any result other than OK, Cancel included, is answered as Cancel.
    return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

}  // namespace vtl::manager::ui
