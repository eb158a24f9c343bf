#pragma once
// From the program's start to the opening of the main window: the suite
// folder, the displays, first or second instance, the module check, the audio
// check and the start-up gate. Every platform need is behind StartupPlatform
// so the whole sequence runs against fakes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manager/core/texts.h"

namespace vtl::manager {

inline constexpr std::string_view kProgramName = "Vantrel";
inline constexpr std::string_view kProgramVersion = "2.0";
// "%s v%s" with the program's name and version.
std::string mainWindowTitle();

// The modules the manager cannot run without, checked in this order.
inline constexpr std::string_view kRequiredModules[] = {"libVtlScr.so", "libLUMOM.so",
                                                        "libOrvNetLib.so"};

// A screen's rectangle on the virtual desktop; screen i has identifier i + 1.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The identifier of the screen holding (x, y), else of the nearest one; 0
// without screens.
int64_t nearestScreen(const std::vector<ScreenRect>& screens, int x, int y);

struct DisplayIds {
    int64_t first = 0;
    int64_t second = 0;  // 0: no second display
};
// The first display is the one nearest the middle of the virtual desktop; a
// probe grid over the desktop finds a second one (the last one found wins).
DisplayIds identifyDisplays(const std::vector<ScreenRect>& screens);

// Something held for the program's lifetime (an instance lock).
class Held {
  public:
    virtual ~Held() = default;
};

enum class Buttons { Ok, OkCancel };
enum class Answer { Ok, Cancel };

class StartupPlatform {
  public:
    virtual ~StartupPlatform() = default;
    // The suite folder, or nothing when it cannot be determined.
    virtual std::optional<std::filesystem::path> suiteFolder() = 0;
    virtual std::vector<ScreenRect> screens() = 0;
    // Takes the instance lock `name` without waiting; nullptr when held.
    virtual std::unique_ptr<Held> takeInstanceLock(std::string_view name) = 0;
    // The folder the modules are loaded from (by absolute path only).
    virtual std::filesystem::path moduleFolder() = 0;
    // Loads the module file; false when it cannot be loaded.
    virtual bool loadModule(const std::filesystem::path& file) = 0;
    // Playback plus capture devices.
    virtual int audioDeviceCount() = 0;
    // A modal box with the program's name as caption.
    virtual Answer showMessage(const std::string& text, Buttons buttons) = 0;
};

// A check another part installs before the main window opens (the
// administrator login).
class StartupGate {
  public:
    enum class Verdict { GoOn, End };
    virtual ~StartupGate() = default;
    virtual Verdict check() = 0;
};

struct StartupResult {
    enum class Outcome {
        Run,  // open the main window
        End   // end with exitCode: 0 quietly or as asked, 1 after an error
    };
    Outcome outcome = Outcome::End;
    int exitCode = 0;
    std::filesystem::path folder;
    int instance = 1;            // 1 or 2
    int64_t display = 0;         // this instance's display identifier
    bool audio = true;           // false: every audio feature stays off
    std::unique_ptr<Held> lock;  // released when the program ends
};

// Runs the start-up sequence. `texts` is set up from the settings file.
// `gate` may be null (no gate installed).
StartupResult runStartup(const std::vector<std::string>& args, StartupPlatform& platform,
                         TextLookup& texts, StartupGate* gate);

// The start-up gate of the administrator login: the password store's
// `IsEnablePasswd` answers 1 (a login is required), 12 (store error: the
// system-error text and the end) or anything else (go on).
class LoginStartupGate final : public StartupGate {
  public:
    class Hooks {
      public:
        virtual ~Hooks() = default;
        virtual int isEnablePasswd() = 0;
        // The login dialog; true when the operator logged in, false on Cancel.
        virtual bool login() = 0;
        virtual void showMessage(const std::string& text) = 0;
    };
    LoginStartupGate(Hooks& hooks, const TextLookup& texts) : hooks_(hooks), texts_(texts) {}
    Verdict check() override;

  private:
    Hooks& hooks_;
    const TextLookup& texts_;
};

}  // namespace vtl::manager
