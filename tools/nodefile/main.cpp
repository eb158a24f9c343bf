// vantrel-nodefile: lists and edits the manager's node file without the
// manager: registers and removes nodes and prepares which channels are on
// screen. See --help.

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/profile.h"
#include "manager/core/node_file.h"
#include "manager/core/node_registry.h"
#include "manager/core/screen_placement.h"
#include "manager/core/settings.h"
#include "platform/os/suite_folder.h"

namespace {
using namespace vtl::manager;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void printHelp() {
    std::printf(
        "Usage: vantrel-nodefile [--folder DIR] [--instance 1|2] COMMAND ...\n"
        "\n"
        "Reads and changes the manager's node file (\"NodeInfo.mni\", or\n"
        "\"NodeInfo2.mni\" for the second instance) in the suite folder, or in DIR.\n"
        "Do not run it while the manager runs: the manager rewrites the file.\n"
        "\n"
        "Commands:\n"
        "  list                     the nodes, their channels and the screen; never\n"
        "                           a password, only whether one is stored\n"
        "  add OPTIONS              registers a node; the password is the first line\n"
        "                           of standard input (never an option: other users\n"
        "                           can read command lines)\n"
        "      --name TEXT --address HOST --port N [--channels N (1)] [--user TEXT]\n"
        "      [--model N (4)] [--protocol tcp|udp] [--fps N] [--internal-codec 0|1]\n"
        "      [--mic-port N] [--speaker-port N] [--speaker 0|1] [--mic 0|1]\n"
        "      [--output-form 1|2 (a motion-JPEG camera's picture: MJPEG or RGB 24)]\n"
        "  remove N                 removes node number N (1 = first)\n"
        "  place MODE NODE:CHANNEL...\n"
        "                           puts the channels on the pane positions in order\n"
        "                           for split mode MODE (1 single, 2 four, 3 seven,\n"
        "                           4 nine, 5 ten, 6 thirteen, 7 sixteen panes)\n"
        "\n"
        "Exit status: 0 done; 1 refused or failed; 2 usage error.\n");
}

// Accepts an optional leading minus and decimal digits only; at most nine characters keeps the
// value under 10^9, so int cannot overflow. For "-12" negative is set, the loop builds 12 and -12
// comes back; "", "-", "+5" and "1x" give nullopt.
std::optional<int> parseNumber(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    size_t i = 0;
    const bool negative = text[0] == '-';
    if (negative) i = 1;
    if (i == text.size()) return std::nullopt;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// The first line of standard input, without echo when it is a terminal.
std::string readPassword() {
    // Echo is turned off only when stdin is a terminal whose settings could be read; piped input,
    // as in the tests, is read as is with no prompt.
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        std::fprintf(stderr, "Password: ");
        termios quiet = saved;
        // TCSAFLUSH drops input typed before the switch, so nothing entered ahead of the prompt
        // lands in the password.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter key was not echoed, so this newline keeps later output off the prompt line.
        std::fprintf(stderr, "\n");
    }
    // A trailing carriage return from CRLF input is not part of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A file-only tool has no running controls: every channel counts as stopped.
class NoControls : public ChannelControl {
  public:
    bool stopChannel(int, const Node&, int) override { return true; }
};

// Describes the password without its text: unreadable and old clear forms are named, otherwise
// only whether it is empty.
const char* passwordState(const CameraPassword& password) {
    switch (password.origin()) {
        case CameraPassword::Origin::Unreadable:
            return "cannot be opened with this user's key";
        case CameraPassword::Origin::StoredClear:
            return "stored in the old clear form (protected at the next change)";
        default:
            return password.clear().empty() ? "empty" : "stored";
    }
}

class Tool {
  public:
    // files_ is declared before file_ and settings_, so it is already moved in when their
    // initializers read its paths; reordering the members would break this.
    explicit Tool(ManagerFiles files)
        : files_(std::move(files)),
          file_(files_.nodeFile(), files_.keyFile()),
          settings_(Settings::load(files_.settings())) {}

    // A node file that had to be renamed is reported on stderr; only a failure to set it aside
    // makes load fail.
    bool load() {
        const NodeFileLoad report = file_.load(nodeSettings_, nodes_);
        if (report.setAside) {
            std::fprintf(stderr, "vantrel-nodefile: the old node file was renamed to %s\n",
                         report.setAside->c_str());
        }
        return report.setAsideError == 0;
    }

    // Returns the error number from NodeFile::save, 0 on success, and reports any other value with
    // strerror; NodeRegistry calls it through the callback that add and remove give it.
    int save() {
        const int err = file_.save(nodeSettings_, nodes_, settings_.saveFolder);
        if (err != 0)
            std::fprintf(stderr, "vantrel-nodefile: cannot write %s: %s\n", file_.path().c_str(),
                         std::strerror(err));
        return err;
    }

    // Numbers nodes from 1 as remove and place expect, and per channel prints only the first
    // usableChannels() entries of viewSlot, displayed and recording.
    int list() const {
        std::printf("file %s\n", file_.path().c_str());
        std::printf("dividenum %lld\nscreen", static_cast<long long>(nodeSettings_.divideNum));
        for (uint8_t slot : nodeSettings_.screenArray)
            std::printf(" %u", slot);
        std::printf("\nnodes %d\n", nodes_.count());
        for (int i = 0; i < nodes_.count(); ++i) {
            const NodeRecord& r = nodes_.at(i).record;
            std::printf("%d \"%s\" %s:%d channels %d model %d %s \"%s\" user \"%s\" password %s\n",
                        i + 1, displayName(r).c_str(), r.address.str().c_str(), r.port,
                        r.channelCount, r.cameraModel,
                        r.kind() == CameraKind::Mpeg4 ? "MPEG-4" : "MJPEG",
                        settings_.serverTypes.nameOf(r.cameraModel).c_str(), r.user.str().c_str(),
                        passwordState(r.password));
            for (int c = 0; c < r.usableChannels(); ++c)
                std::printf("  CH #%d slot %d%s%s\n", c + 1, r.viewSlot[size_t(c)],
                            r.displayed[size_t(c)] ? " shown" : "",
                            r.recording[size_t(c)] ? " recorded" : "");
        }
        return kExitOk;
    }

    // Defaults are one channel, model 4 and an empty user. Options are gathered into a map, so a
    // repeated option keeps its last value and they are applied in key order, not command-line
    // order.
    int add(const std::vector<std::string_view>& args) {
        NodeRecord r;
        r.channelCount = 1;
        r.cameraModel = 4;
        r.user = "";
        std::map<std::string_view, std::string_view> options;
        for (size_t i = 0; i < args.size(); i += 2) {
            // An odd count or a token without -- is a usage error; "--name A --port" fails at
            // --port for lack of a value.
            if (args[i].substr(0, 2) != "--" || i + 1 >= args.size()) {
                std::fprintf(stderr, "vantrel-nodefile: add: expected --option VALUE pairs\n");
                return kExitUsage;
            }
            options[args[i].substr(2)] = args[i + 1];
        }
        if (!options.count("name") || !options.count("address") || !options.count("port")) {
            std::fprintf(stderr, "vantrel-nodefile: add needs --name, --address and --port\n");
            return kExitUsage;
        }
        // Each numeric option writes straight into its field of r through this pointer table:
        // "--port 1852" sets r.port to 1852.
        const std::map<std::string_view, int32_t*> numbers = {{"port", &r.port},
                                                              {"channels", &r.channelCount},
                                                              {"model", &r.cameraModel},
                                                              {"fps", &r.frameRate},
                                                              {"internal-codec", &r.internalCodec},
                                                              {"mic-port", &r.micPort},
                                                              {"speaker-port", &r.speakerPort},
                                                              {"speaker", &r.speakerEnabled},
                                                              {"mic", &r.micEnabled},
                                                              {"output-form", &r.outputForm}};
        for (const auto& [name, value] : options) {
            if (name == "name") {
                r.name = value;
            } else if (name == "address") {
                r.address = value;
            } else if (name == "user") {
                r.user = value;
            } else if (name == "protocol") {
                if (value != "tcp" && value != "udp") {
                    std::fprintf(stderr, "vantrel-nodefile: --protocol is tcp or udp\n");
                    return kExitUsage;
                }
                // tcp is stored as 1 and udp as 2.
                r.protocol = value == "tcp" ? 1 : 2;
            } else if (auto it = numbers.find(name); it != numbers.end()) {
                const auto number = parseNumber(value);
                if (!number) {
                    std::fprintf(stderr, "vantrel-nodefile: --%.*s needs a number\n",
                                 static_cast<int>(name.size()), name.data());
                    return kExitUsage;
                }
                *it->second = *number;
            } else {
                std::fprintf(stderr, "vantrel-nodefile: unknown option --%.*s\n",
                             static_cast<int>(name.size()), name.data());
                return kExitUsage;
            }
        }
        // Ranges are checked only after all options are applied, since --channels and --model may
        // come in any order.
        if (r.channelCount < 1 || r.channelCount > kMaxChannels || r.cameraModel < 0 ||
            r.cameraModel > 254) {
            std::fprintf(stderr, "vantrel-nodefile: channels are 1…4, models 0…254\n");
            return kExitUsage;
        }
        // The password is read only after every check has passed, so a usage error does not wait
        // on standard input.
        r.password.set(readPassword());
        NoControls controls;
        TextLookup texts;
        // NodeRegistry makes the change and saves through save(); a refusal comes back with
        // changed false and a message, a write failure as a nonzero saveError.
        NodeRegistry registry(
            nodes_, controls, [this](const NodeList&) { return save(); }, texts);
        const RegistryResult result = registry.add(std::move(r));
        if (!result.changed) {
            std::fprintf(stderr, "vantrel-nodefile: %s\n", result.message.c_str());
            return kExitFailed;
        }
        if (result.saveError != 0) return kExitFailed;
        // The number printed is the node count after the add.
        std::printf("added node %d\n", nodes_.count());
        return kExitOk;
    }

    int remove(std::string_view which) {
        const auto number = parseNumber(which);
        // N counts from 1, so index N-1 is checked; a non-number or out-of-range N is a refusal
        // with status 1, not a usage error.
        if (!number || !nodes_.valid(*number - 1)) {
            std::fprintf(stderr, "vantrel-nodefile: there is no node %.*s\n",
                         static_cast<int>(which.size()), which.data());
            return kExitFailed;
        }
        NoControls controls;
        TextLookup texts;
        NodeRegistry registry(
            nodes_, controls, [this](const NodeList&) { return save(); }, texts);
        const RegistryResult result = registry.remove(*number - 1);
        return result.changed && result.saveError == 0 ? kExitOk : kExitFailed;
    }

    int place(const std::vector<std::string_view>& args) {
        if (args.empty()) return kExitUsage;
        // A mode that is not a number is passed on as 0, so placeChannels judges it along with its
        // other errors.
        const auto mode = parseNumber(args[0]);
        std::vector<ChannelPlace> places;
        for (size_t i = 1; i < args.size(); ++i) {
            const size_t colon = args[i].find(':');
            const auto node = parseNumber(args[i].substr(0, colon));
            const auto channel = colon == std::string_view::npos
                                     ? std::nullopt
                                     : parseNumber(args[i].substr(colon + 1));
            if (!node || !channel) {
                std::fprintf(stderr, "vantrel-nodefile: place takes NODE:CHANNEL, not %.*s\n",
                             static_cast<int>(args[i].size()), args[i].data());
                return kExitUsage;
            }
            // Node numbers become 0-based while channel numbers stay as typed: "3:1" becomes {2,
            // 1}. A token without a colon has no channel and is a usage error.
            places.push_back({*node - 1, *channel});
        }
        static const std::map<PlaceError, const char*> kWhy = {
            {PlaceError::BadMode, "the split mode is 1…7"},
            {PlaceError::TooManyChannels, "more channels than the mode has panes"},
            {PlaceError::NoSuchNode, "there is no such node"},
            {PlaceError::NoSuchChannel, "the node has no such channel"},
            {PlaceError::Repeated, "a channel is named twice"}};
        const PlaceError error = placeChannels(mode.value_or(0), places, nodes_, nodeSettings_);
        if (error != PlaceError::None) {
            std::fprintf(stderr, "vantrel-nodefile: place: %s\n", kWhy.at(error));
            return kExitFailed;
        }
        // The file is written only when the placement had no error.
        return save() == 0 ? kExitOk : kExitFailed;
    }

  private:
    ManagerFiles files_;
    NodeFile file_;
    Settings settings_;
    NodeFileSettings nodeSettings_;
    NodeList nodes_;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    ManagerFiles files;
    size_t i = 0;
    // Global options must come before the command; the first other token ends the loop and is
    // taken as the command, so --folder or --instance with no value after it ends in the help.
    for (; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            printHelp();
            return kExitOk;
        }
        if (args[i] == "--folder" && i + 1 < args.size()) {
            files.folder = std::string(args[++i]);
        } else if (args[i] == "--instance" && i + 1 < args.size()) {
            // A non-number becomes 0 and is then refused like any instance other than 1 or 2.
            files.instance = parseNumber(args[++i]).value_or(0);
            if (files.instance != 1 && files.instance != 2) {
                std::fprintf(stderr, "vantrel-nodefile: --instance is 1 or 2\n");
                return kExitUsage;
            }
        } else {
            break;
        }
    }
    if (i == args.size()) {
        printHelp();
        return kExitUsage;
    }
    // Without --folder the files are looked up in the suite folder.
    if (files.folder.empty()) files.folder = vtl::os::suiteFolder();

    Tool tool(files);
    // The file is loaded before the command is even checked, so every command, list included, may
    // set an old file aside.
    if (!tool.load()) {
        std::fprintf(stderr, "vantrel-nodefile: the old node file could not be set aside\n");
        return kExitFailed;
    }
    const std::string_view command = args[i];
    // rest holds the arguments after the command; list and remove also need the right count, or
    // the help is printed.
    const std::vector<std::string_view> rest(args.begin() + static_cast<long>(i) + 1, args.end());
    if (command == "list" && rest.empty()) return tool.list();
    if (command == "add") return tool.add(rest);
    if (command == "remove" && rest.size() == 1) return tool.remove(rest[0]);
    if (command == "place" && !rest.empty()) {
        const int result = tool.place(rest);
        // Only a usage error from place prints the help; a refusal with status 1 does not.
        if (result == kExitUsage) printHelp();
        return result;
    }
    printHelp();
    return kExitUsage;
}
