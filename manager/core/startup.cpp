/*
 * Runs the start-up steps in a fixed order: suite folder, displays, instance lock, command line,
 * language texts, required modules, audio devices and gate. The displays are identified, written
 * to the settings file and read back from it. The first instance lock is tried, and the second one
 * only when a second display is stored. Any step that stops the start returns an End result with
 * its exit code; only the last step sets Run. The display helpers work only on the rectangles
 * StartupPlatform reports, so they run against fakes as well.
 */
#include "manager/core/startup.h"

#include <strings.h>

#include <climits>

#include "manager/core/settings.h"
#include "manager/core/text_format.h"
#include "platform/os/instance_lock.h"

namespace vtl::manager {
namespace fs = std::filesystem;

std::string mainWindowTitle() {
    return formatText("%s v%s", {kProgramName, kProgramVersion});
}

// Ties keep the lower identifier, because only a strictly smaller distance replaces the best. For
// example, with one screen {0,0,1024,768}, the point (1100,100) gives dx = 1100 − 1023 = 77 and dy
// = 0, so distance 5929 and identifier 1.
int64_t nearestScreen(const std::vector<ScreenRect>& screens, int x, int y) {
    int64_t best = 0;
    long long bestDistance = LLONG_MAX;
    for (size_t i = 0; i < screens.size(); ++i) {
        const ScreenRect& s = screens[i];
        // Distance from the point to the rectangle; 0 inside it.
        const long long dx = x < s.x ? s.x - x : x >= s.x + s.width ? x - (s.x + s.width - 1) : 0;
        const long long dy = y < s.y ? s.y - y : y >= s.y + s.height ? y - (s.y + s.height - 1) : 0;
        const long long distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            // Identifiers are one-based, so 0 stays free to mean no screen.
            best = int64_t(i) + 1;
        }
    }
    return best;
}

DisplayIds identifyDisplays(const std::vector<ScreenRect>& screens) {
    DisplayIds ids;
    if (screens.empty()) return ids;
    int left = screens[0].x, top = screens[0].y;
    int right = screens[0].x + screens[0].width, bottom = screens[0].y + screens[0].height;
    for (const ScreenRect& s : screens) {
        left = std::min(left, s.x);
        top = std::min(top, s.y);
        right = std::max(right, s.x + s.width);
        bottom = std::max(bottom, s.y + s.height);
    }
    // For two 1920×1080 screens side by side from x = 0, right is 3840, so width is 3830 and
    // height is 1070. The middle (1915,535) lies on screen 1, and the probe at (1920,960) finds
    // screen 2.
    const int width = right - left - 10;
    const int height = bottom - top - 10;
    // The middle is measured from 0, not from the desktop's origin.
    ids.first = nearestScreen(screens, width / 2, height / 2);
    // The probe moves right inside the inner loop as well, so each column
    // walks diagonally; kept as it is, since it decides which display is the
    // second one on layouts people already use.
    for (int x = left; x < width;) {
        for (int y = top; y < height;) {
            x += 320;
            y += 240;
            const int64_t found = nearestScreen(screens, x, y);
            if (found != 0 && found != ids.first) {
                ids.second = found;
                break;
            }
            y += 480;
        }
        x += 640;
    }
    return ids;
}

namespace {

// Matches "-Embedding", "/automation" and the like, case-insensitively against the whole word
// after the sign; "-EmbeddingX" does not match.
bool asksForNoWindow(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) continue;
        const char* word = arg.c_str() + 1;
        if (::strcasecmp(word, "Embedding") == 0 || ::strcasecmp(word, "Automation") == 0)
            return true;
    }
    return false;
}

// Starts from a fresh result, so a lock already taken stays in the caller's local result and is
// destroyed when runStartup returns.
StartupResult ended(StartupResult::Outcome outcome, int exitCode) {
    StartupResult result;
    result.outcome = outcome;
    result.exitCode = exitCode;
    return result;
}

}  // namespace

StartupResult runStartup(const std::vector<std::string>& args, StartupPlatform& platform,
                         TextLookup& texts, StartupGate* gate) {
    using Outcome = StartupResult::Outcome;
    const std::optional<fs::path> folder = platform.suiteFolder();
    if (!folder) {
        platform.showMessage(formatText("Not Found %s Path Name", {kProgramName}), Buttons::Ok);
        return ended(Outcome::End, 1);
    }
    const ManagerFiles files{*folder, 1};

    const DisplayIds displays = identifyDisplays(platform.screens());
    // The return value is not checked; the display is taken from what the file holds when it is
    // read back below.
    storeDisplays(files.settings(), displays.first, displays.second);
    StartupResult result;
    result.folder = *folder;
    result.display = Settings::load(files.settings()).monitor1;

    // A first lock held elsewhere leads to the second instance only when a second display was
    // stored; otherwise the start ends quietly with exit code 0.
    result.lock = platform.takeInstanceLock(os::InstanceLock::kManagerFirst);
    if (!result.lock) {
        const int64_t second = Settings::load(files.settings()).monitor2;
        if (second == 0) return ended(Outcome::End, 0);
        result.lock = platform.takeInstanceLock(os::InstanceLock::kManagerSecond);
        if (!result.lock) return ended(Outcome::End, 0);
        result.instance = 2;
        result.display = second;
    }

    // An embedded or automation start has nothing to serve here.
    if (asksForNoWindow(args)) return ended(Outcome::End, 0);

    // Set up only after the lock, so the module and audio boxes below appear in the operator's
    // language.
    texts.setup(files.settings());

    const fs::path modules = platform.moduleFolder();
    for (std::string_view module : kRequiredModules) {
        // The first module that fails to load ends the start with exit code 1; the modules after
        // it are not tried.
        if (!platform.loadModule(modules / module)) {
            platform.showMessage(texts.format(texts::kModuleMissing, {module}), Buttons::Ok);
            return ended(Outcome::End, 1);
        }
    }

    if (platform.audioDeviceCount() <= 0) {
        if (platform.showMessage(texts.format(texts::kNoAudioDevice, {kProgramName}),
                                 Buttons::OkCancel) == Answer::Cancel)
            return ended(Outcome::End, 0);
        // OK on the box goes on without audio, and Cancel ends with exit code 0.
        result.audio = false;
    }

    if (gate && gate->check() == StartupGate::Verdict::End) return ended(Outcome::End, 0);

    result.outcome = Outcome::Run;
    return result;
}

StartupGate::Verdict LoginStartupGate::check() {
    switch (hooks_.isEnablePasswd()) {
        case 1:
            // A refused or cancelled login ends the start quietly, with exit code 0 from
            // runStartup.
            return hooks_.login() ? Verdict::GoOn : Verdict::End;
        case 12:
            hooks_.showMessage(texts_.format(texts::kSystemError, {kProgramName}));
            return Verdict::End;
        default:
            return Verdict::GoOn;
    }
}

}  // namespace vtl::manager
