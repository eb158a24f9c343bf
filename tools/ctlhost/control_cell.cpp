/*
 * Hosts one COM-style control in a numbered cell and reports every step as a line "cell N: ..."
 * through the output callback. `create` makes the control, copies its dispatch member list and
 * installs an event listener that prints each event by name. `run` and the window, page and
 * profile methods act on that member list and dispatch interface. Member lookup ignores case.
 * Password-named property values and the password argument of the login methods are printed
 * masked.
 */
#include "tools/ctlhost/control_cell.h"

#include <strings.h>

#include <map>

#include "platform/graph/graph.h"

namespace vtl::ctlhost {
namespace {

// Printed in place of every hidden value.
constexpr const char* kHidden = "********";

// Properties named like a password, and the password arguments of the
// login methods, never reach the log.
bool isPassword(const std::string& name) {
    // Any name containing "password" in any case counts, for example "AdminPassword".
    return strcasestr(name.c_str(), "password") != nullptr;
}

bool isPasswordArgument(const std::string& method, size_t index) {
    // Only the argument at index 1 of PutLogin or PutAccount is masked: PutLogin with two
    // arguments logs the first and then ********.
    return index == 1 && (strcasecmp(method.c_str(), "PutLogin") == 0 ||
                          strcasecmp(method.c_str(), "PutAccount") == 0);
}

std::string argumentList(const std::string& method, const std::vector<com::Variant>& args) {
    std::string text;
    for (size_t i = 0; i < args.size(); ++i)
        text += (i ? ", " : "") +
                (isPasswordArgument(method, i) ? std::string(kHidden) : formatValue(args[i]));
    return text;
}

std::string shown(const std::string& name, const com::Variant& value) {
    // Masking goes by the member's name, so both a set and a get of a password property are
    // hidden.
    return isPassword(name) ? kHidden : formatValue(value);
}

}  // namespace

ControlCell::ControlCell(int index, Output output) : index_(index), output_(std::move(output)) {}

// Destroys the property frame in the destructor body, before the remaining members, the hosted
// control among them, are destroyed.
ControlCell::~ControlCell() {
    properties_.reset();
}

std::vector<qt::PageSource> ControlCell::pageSources(const std::string& filter) const {
    std::vector<qt::PageSource> sources;
    // With no control yet, there are no pages.
    if (!control_.dispatch()) return sources;
    // The control's own pages are listed only when there is no filter; graph pages are passed the
    // filter.
    if (filter.empty()) {
        if (auto pages = qt::pagesOf(control_.dispatch().get()); !pages.empty())
            sources.push_back({control_.registered().name,
                               com::ComPtr<com::Unknown>(control_.dispatch().get()),
                               std::move(pages)});
    }
    // The graph comes through the one hosting interface.
    com::ComPtr<com::ControlWindow> window = control_.dispatch().as<com::ControlWindow>();
    com::ComPtr<com::Unknown> built;
    // If the control lacks the window interface, or GetGraph fails or returns null, only the
    // control's own pages are returned.
    if (window && com::succeeded(window->GetGraph(built.put())) && built) {
        auto graph = built.as<graph::Graph>();
        auto more = qt::pageSourcesOf(graph.get(), filter);
        sources.insert(sources.end(), more.begin(), more.end());
    }
    return sources;
}

qt::PropertyFrame* ControlCell::openProperties(QWidget* parent, const std::string& filter) {
    const auto sources = pageSources(filter);
    // Any open frame is closed before a new one is built, even if the new one ends up with no
    // pages.
    properties_.reset();
    auto frame = std::make_unique<qt::PropertyFrame>(
        QString::fromStdString("cell " + std::to_string(index_) + " Properties"), parent);
    std::string error;
    const int added = frame->addPages(sources, &error);
    // A page error is printed, but the frame is still shown if some pages were added.
    if (!error.empty()) print("error: " + error);
    if (!added) {
        print("error: no settings pages" + (filter.empty() ? "" : " for \"" + filter + "\""));
        // The new frame is discarded here, and `properties_` stays empty.
        return nullptr;
    }
    std::string titles;
    for (const auto& title : frame->titles())
        titles += (titles.empty() ? "" : ", ") + ("\"" + title + "\"");
    print("properties " + titles);
    frame->show();
    // The cell owns the frame; the returned pointer stays valid until the next `openProperties` or
    // the cell's destruction.
    properties_ = std::move(frame);
    return properties_.get();
}

void ControlCell::print(const std::string& text) const {
    output_("cell " + std::to_string(index_) + ": " + text);
}

bool ControlCell::create(const std::string& id) {
    std::string error;
    if (!control_.create(id, &error)) {
        print("error: " + error);
        return false;
    }
    // Copied once; `find` and `run` look members up in this copy.
    members_ = control_.dispatch()->members();
    std::map<int32_t, std::string> names;
    // Maps event dispids to names; the listener takes this map by move.
    for (const auto& m : members_) {
        if (m.kind == com::MemberKind::Event) names[m.dispid] = m.name;
    }
    control_.listen(
        [this, names = std::move(names)](int32_t dispid, std::span<const com::Variant> args) {
            const auto it = names.find(dispid);
            std::string line =
                "event " + (it != names.end() ? it->second : "#" + std::to_string(dispid)) + "(";
            for (size_t i = 0; i < args.size(); ++i)
                line += (i ? ", " : "") + formatValue(args[i]);
            print(line + ")");
        });
    const com::RegisteredClass& found = control_.registered();
    print("created \"" + found.name + "\" " + found.clsid.toString() + " from " + found.moduleName);
    return true;
}

QWidget* ControlCell::createWindow(QWidget* parent) {
    // A null window is passed back to the caller after the error is printed.
    QWidget* widget = control_.createWindow(parent);
    if (!widget) print("error: the control made no window");
    return widget;
}

const com::DispatchMember* ControlCell::find(const std::string& name, com::MemberKind kind) const {
    // Names are matched as script hosts match them: without regard to case.
    for (const auto& m : members_) {
        // The first member of the right kind wins: "brightness" finds a property "Brightness", but
        // not a method of that name.
        if (m.kind == kind && strcasecmp(m.name.c_str(), name.c_str()) == 0) return &m;
    }
    return nullptr;
}

bool ControlCell::run(const Action& action) {
    const bool isCall = action.kind == ActionKind::Call;
    // Set and Get look for a property; only Call looks for a method.
    const com::DispatchMember* member =
        find(action.member, isCall ? com::MemberKind::Method : com::MemberKind::Property);
    if (!member) {
        print(std::string("error: no ") + (isCall ? "method " : "property ") + action.member);
        return false;
    }
    com::Variant result;
    com::Result r = com::S_OK;
    std::string what;
    switch (action.kind) {
        case ActionKind::Set:
            // Set logs only the first argument, so `args` must not be empty.
            what = "set " + member->name + " = " + shown(member->name, action.args.front());
            r = control_.dispatch()->invoke(member->dispid, com::DispatchKind::Put, action.args,
                                            nullptr);
            break;
        case ActionKind::Get:
            what = "get " + member->name;
            // Get passes no arguments and reads the value into `result`.
            r = control_.dispatch()->invoke(member->dispid, com::DispatchKind::Get, {}, &result);
            break;
        case ActionKind::Call:
            what = "call " + member->name + "(" + argumentList(member->name, action.args) + ")";
            r = control_.dispatch()->invoke(member->dispid, com::DispatchKind::Method, action.args,
                                            &result);
            break;
    }
    // On failure, the action text is printed with the result text and false is returned.
    if (com::failed(r)) {
        print(what + " -> error: " + com::resultText(r));
        return false;
    }
    // Set prints only what was set; Get and Call add the result, masked for password-named
    // members.
    print(action.kind == ActionKind::Set ? what : what + " = " + shown(member->name, result));
    return true;
}

bool ControlCell::saveProperties(common::Profile& profile, const std::string& section) {
    auto persist = control_.dispatch().as<com::PersistProperties>();
    std::vector<com::NamedValue> values;
    // A control without PersistProperties has nothing to save, and this counts as success.
    if (!persist) {
        print("keeps no properties");
        return true;
    }
    if (com::failed(persist->Save(&values))) {
        print("error: the control did not save its properties");
        return false;
    }
    for (const auto& value : values)
        profile.setString(section, value.name, value.value.toText());
    print("saved " + std::to_string(values.size()) + " properties to [" + section + "]");
    return true;
}

bool ControlCell::loadProperties(const common::Profile& profile, const std::string& section) {
    // A missing section is not an error: nothing is loaded.
    if (!profile.hasSection(section)) return true;
    auto persist = control_.dispatch().as<com::PersistProperties>();
    // Unlike saving, this is a failure, because a section that is present cannot be applied.
    if (!persist) {
        print("error: the control keeps no properties, [" + section + "] is not loaded");
        return false;
    }
    // As text: the control converts each value to its property's type.
    std::vector<com::NamedValue> values;
    for (const auto& key : profile.keys(section))
        values.push_back({key, com::Variant(profile.getString(section, key).value_or(""))});
    if (com::failed(persist->Load(values))) {
        print("error: the control refused the properties of [" + section + "]");
        return false;
    }
    print("loaded " + std::to_string(values.size()) + " properties from [" + section + "]");
    return true;
}

}  // namespace vtl::ctlhost
