#pragma once
// The command line of vantrel-ctlhost: which controls go into which cells,
// what is set, read and called on each, and when to take a screenshot or quit.
//
//   vantrel-ctlhost --grid 2x1 --set IPAddress=127.0.0.1
//       --control OrvViewerCtrl --set Port=40001 --call 'Preview()'
//       --control OrvViewerCtrl --set Port=40002 --call 'Preview()'
//
// Actions given before the first --control apply to every cell, before the
// cell's own; the actions of a cell run in the order given.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"

namespace vtl::ctlhost {

enum class ActionKind { Set, Get, Call };

struct Action {
    ActionKind kind = ActionKind::Call;
    std::string member;
    std::vector<com::Variant> args;  // Set: the value; Call: the arguments
    std::string text;                // as given, for the log
};

struct CellOptions {
    std::string control;  // class id "{...}" or registered name
    std::vector<Action> actions;
};

struct HostOptions {
    bool listModules = false;
    std::vector<std::string> moduleFolders;
    int columns = 0, rows = 0;  // 0: as square as the cells allow
    std::vector<Action> common;
    std::vector<CellOptions> cells;
    // A profile file with one section per cell ("Cell0", "Cell1", ...): loaded
    // into each control before its actions, saved from each when the host ends.
    std::string loadProperties;
    std::string saveProperties;
    // --properties CELL[:FILTER]: the cell whose settings pages open at start.
    std::optional<int> propertiesCell;
    std::string propertiesFilter;
    std::string screenshot;
    double screenshotAfterS = 1.0;
    std::optional<double> quitAfterS;
    bool help = false;
};

// Null with `error` set when the command line is not understood.
std::optional<HostOptions> parseOptions(const std::vector<std::string>& args, std::string* error);
std::string usage();

// A literal as it is written in --set and --call: "text" (with \" and \\),
// true/false, a canonical decimal or 0x-hexadecimal 32-bit number, else the
// bare text.
com::Variant parseLiteral(std::string_view text);
// "Name(arg, arg)" into the name and the arguments; false when malformed.
bool parseCall(std::string_view text, std::string* name, std::vector<com::Variant>* args);
// How a value is logged: text quoted, everything else as the Variant writes it.
std::string formatValue(const com::Variant& value);

}  // namespace vtl::ctlhost
