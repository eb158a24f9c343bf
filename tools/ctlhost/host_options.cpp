/*
 * Turns the host's command line into HostOptions and parses the small literal and call syntax of
 * --set and --call. parseOptions walks the arguments once, left to right. Each action goes either
 * to the common list or to the last --control seen, so the position of an action on the line
 * decides which cell it belongs to. parseLiteral, parseCall and splitArguments handle quoting, and
 * formatValue writes text back with the same escapes, so a logged value reads like one given on
 * the command line.
 */
#include "tools/ctlhost/host_options.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <tuple>

namespace vtl::ctlhost {
namespace {

// Drops ASCII whitespace from both ends and returns a view into the same buffer; an all-blank
// input becomes empty.
std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::optional<int32_t> parseNumber(std::string_view text) {
    // The prefix needs at least one digit after it: a bare "0x" falls through to the decimal path,
    // fails there and stays text.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint32_t value = 0;
        const auto [end, ec] =
            std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
        if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
        // Hex is read unsigned and then cast, so anything above 0x7FFFFFFF wraps negative; for
        // example, 0xFFFFFFFF gives -1.
        return static_cast<int32_t>(value);
    }
    int32_t value = 0;
    // Out-of-range input such as "99999999999" sets ec and so yields no number.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // "0123" or "+5" stay text: a number is only what prints back the same.
    if (std::to_string(value) != text) return std::nullopt;
    return value;
}

// Splits at commas outside quotes; false on an unterminated quote.
bool splitArguments(std::string_view text, std::vector<std::string_view>* parts) {
    // The comma loop keeps track of whether it is inside a quote. Inside a quote, a backslash
    // skips the next character, so \" does not end the quote.
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ',') {
            // Each part is trimmed but not checked. "1,,2" produces an empty middle part, and
            // parseCall rejects it.
            parts->push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    if (quoted) return false;
    // The text after the last comma is always pushed, so "a," ends with an empty part.
    parts->push_back(trim(text.substr(start)));
    return true;
}

std::optional<std::pair<int, int>> parseGrid(std::string_view text) {
    // Splits at the first x or X; "2x3" gives 2 columns and 3 rows.
    const size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    int columns = 0, rows = 0;
    const auto a = std::from_chars(text.data(), text.data() + x, columns);
    const auto b = std::from_chars(text.data() + x + 1, text.data() + text.size(), rows);
    // Both numbers must fill their side exactly, be at least 1 and give at most 64 cells. So
    // "0x3", "2" and "9x9" are all refused.
    if (a.ec != std::errc() || a.ptr != text.data() + x || b.ec != std::errc() ||
        b.ptr != text.data() + text.size() || columns < 1 || rows < 1 || columns * rows > 64) {
        return std::nullopt;
    }
    return std::pair{columns, rows};
}

std::optional<double> parseSeconds(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The !(value >= 0) form also rejects NaN. An empty string, trailing characters, negatives and
    // values over 86400 give no value.
    if (text.empty() || *end != '\0' || !(value >= 0) || value > 86400) return std::nullopt;
    return value;
}

}  // namespace

com::Variant parseLiteral(std::string_view text) {
    text = trim(text);
    // Quotes count only as a matched pair around the whole literal; a lone leading quote leaves
    // the text as bare text.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        std::string value;
        for (size_t i = 1; i + 1 < text.size(); ++i) {
            // A backslash drops itself and keeps the next character. The i + 2 bound stops it from
            // eating the closing quote, so the input "a\"b" (with the outer quotes) yields a"b.
            if (text[i] == '\\' && i + 2 < text.size()) ++i;
            value += text[i];
        }
        return com::Variant(std::move(value));
    }
    if (text == "true" || text == "TRUE") return com::Variant(true);
    if (text == "false" || text == "FALSE") return com::Variant(false);
    if (auto number = parseNumber(text)) return com::Variant(*number);
    return com::Variant(std::string(text));
}

bool parseCall(std::string_view text, std::string* name, std::vector<com::Variant>* args) {
    text = trim(text);
    const size_t open = text.find('(');
    // Needs a '(' and a final ')'; "Ping(3" fails here.
    if (open == std::string_view::npos || text.back() != ')') return false;
    const std::string_view id = trim(text.substr(0, open));
    if (id.empty()) return false;
    for (char c : id) {
        // The name is letters, digits and underscores only, so "Do-it" and an empty name like
        // "(3)" are malformed.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    *name = std::string(id);
    args->clear();
    // Takes everything between the first '(' and the final ')'; the size arithmetic drops both
    // brackets.
    const std::string_view inside = trim(text.substr(open + 1, text.size() - open - 2));
    if (inside.empty()) return true;
    std::vector<std::string_view> parts;
    if (!splitArguments(inside, &parts)) return false;
    for (std::string_view part : parts) {
        // An empty argument, from ",," or a trailing comma, makes the whole call malformed rather
        // than an empty value.
        if (part.empty()) return false;
        args->push_back(parseLiteral(part));
    }
    return true;
}

std::string formatValue(const com::Variant& value) {
    if (value.kind() != com::VariantKind::Text) return value.toText();
    std::string quoted = "\"";
    for (char c : value.toText()) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::optional<HostOptions> parseOptions(const std::vector<std::string>& args, std::string* error) {
    HostOptions options;
    auto fail = [&](std::string text) -> std::optional<HostOptions> {
        *error = std::move(text);
        return std::nullopt;
    };
    // Actions given before any --control go to the common list; after that, they go to the most
    // recent cell.
    auto actions = [&]() -> std::vector<Action>& {
        return options.cells.empty() ? options.common : options.cells.back().actions;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        const bool hasValue = i + 1 < args.size();
        // Each call advances i, so the option consumes the argument that follows it.
        auto value = [&]() -> const std::string& { return args[++i]; };
        if (option == "--help" || option == "-h") {
            options.help = true;
        } else if (option == "--modules") {
            options.listModules = true;
        } else if (!hasValue) {
            return fail(option.rfind("--", 0) == 0 ? option + " needs a value"
                                                   : "unknown argument " + option);
        } else if (option == "--module-folder") {
            options.moduleFolders.push_back(value());
        } else if (option == "--grid") {
            const auto grid = parseGrid(value());
            if (!grid) return fail("--grid wants COLUMNSxROWS, for example 2x2");
            std::tie(options.columns, options.rows) = *grid;
        } else if (option == "--control") {
            // Every --control opens a new cell; the actions that follow attach to it.
            options.cells.push_back({value(), {}});
        } else if (option == "--set") {
            const std::string& text = value();
            // Splits at the first '=', so the value itself may contain '='. The whole text is kept
            // for the log.
            const size_t equals = text.find('=');
            if (equals == 0 || equals == std::string::npos)
                return fail("--set wants NAME=VALUE, not " + text);
            actions().push_back({ActionKind::Set,
                                 text.substr(0, equals),
                                 {parseLiteral(std::string_view(text).substr(equals + 1))},
                                 text});
        } else if (option == "--get") {
            // After value() has advanced i, args[i] is the member name itself, stored as the log
            // text.
            actions().push_back({ActionKind::Get, value(), {}, args[i]});
        } else if (option == "--call") {
            Action call{ActionKind::Call, {}, {}, value()};
            if (!parseCall(call.text, &call.member, &call.args))
                return fail("--call wants METHOD(arguments), not " + call.text);
            actions().push_back(std::move(call));
        } else if (option == "--load-properties") {
            options.loadProperties = value();
        } else if (option == "--save-properties") {
            options.saveProperties = value();
        } else if (option == "--properties") {
            const std::string& text = value();
            const size_t colon = text.find(':');
            // With no colon, substr takes the whole text. The cell number also accepts the hex
            // form, and negatives are refused.
            const auto cell = parseNumber(std::string_view(text).substr(0, colon));
            if (!cell || *cell < 0) return fail("--properties wants CELL[:FILTER], not " + text);
            options.propertiesCell = *cell;
            if (colon != std::string::npos) options.propertiesFilter = text.substr(colon + 1);
        } else if (option == "--screenshot") {
            options.screenshot = value();
        } else if (option == "--after" || option == "--quit-after") {
            const auto seconds = parseSeconds(value());
            if (!seconds) return fail(option + " wants seconds, not " + args[i]);
            if (option == "--after") {
                options.screenshotAfterS = *seconds;
            } else {
                options.quitAfterS = *seconds;
            }
        } else {
            return fail("unknown option " + option);
        }
    }
    // Only an explicit grid is checked here; the default grid is sized in main to fit every
    // control.
    if (options.columns && int(options.cells.size()) > options.columns * options.rows)
        return fail("more controls than the grid has cells");
    // The cell index must name an existing --control, counted from 0.
    if (options.propertiesCell && *options.propertiesCell >= int(options.cells.size()))
        return fail("--properties names a cell without a control");
    return options;
}

// The help text is printed for --help and after any parse error.
std::string usage() {
    return "usage: vantrel-ctlhost [options]\n"
           "  --modules                list the modules and classes found, then exit\n"
           "  --module-folder DIR      also load the modules in DIR\n"
           "  --grid CxR               cells in columns x rows (default: as square as fits)\n"
           "  --control ID             a control in the next cell, by class id {...} or name\n"
           "  --set NAME=VALUE         set a property (before any --control: on every cell)\n"
           "  --get NAME               print a property\n"
           "  --call 'METHOD(a, ...)'  call a method; \"text\", numbers, true/false\n"
           "  --load-properties FILE   load each cell's saved properties (section CellN)\n"
           "  --save-properties FILE   save each cell's persisted properties on exit\n"
           "  --properties CELL[:FILTER]  open the settings pages of cell CELL (from 0) at\n"
           "                           the --after time; only FILTER's (a name in the\n"
           "                           control's graph) when given\n"
           "  --screenshot FILE        save a PNG of the window (and FILE-page-N.png of\n"
           "                           every settings page open), then exit\n"
           "  --after SECONDS          when to take the screenshot and open the pages\n"
           "                           (default 1)\n"
           "  --quit-after SECONDS     exit after this long\n"
           "Every event of every control is printed with its arguments.\n";
}

}  // namespace vtl::ctlhost
