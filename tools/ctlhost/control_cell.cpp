#include "tools/ctlhost/control_cell.h"

#include <strings.h>

#include <map>

namespace vtl::ctlhost {
namespace {

std::string argumentList(const std::vector<com::Variant>& args) {
    std::string text;
    for (size_t i = 0; i < args.size(); ++i)
        text += (i ? ", " : "") + formatValue(args[i]);
    return text;
}

}  // namespace

ControlCell::ControlCell(int index, Output output) : index_(index), output_(std::move(output)) {}

void ControlCell::print(const std::string& text) const {
    output_("cell " + std::to_string(index_) + ": " + text);
}

bool ControlCell::create(const std::string& id) {
    std::string error;
    if (!control_.create(id, &error)) {
        print("error: " + error);
        return false;
    }
    members_ = control_.dispatch()->members();
    std::map<int32_t, std::string> names;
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
    QWidget* widget = control_.createWindow(parent);
    if (!widget) print("error: the control made no window");
    return widget;
}

const com::DispatchMember* ControlCell::find(const std::string& name, com::MemberKind kind) const {
    // Names are matched as script hosts match them: without regard to case.
    for (const auto& m : members_) {
        if (m.kind == kind && strcasecmp(m.name.c_str(), name.c_str()) == 0) return &m;
    }
    return nullptr;
}

bool ControlCell::run(const Action& action) {
    const bool isCall = action.kind == ActionKind::Call;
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
            what = "set " + member->name + " = " + formatValue(action.args.front());
            r = control_.dispatch()->invoke(member->dispid, com::DispatchKind::Put, action.args,
                                            nullptr);
            break;
        case ActionKind::Get:
            what = "get " + member->name;
            r = control_.dispatch()->invoke(member->dispid, com::DispatchKind::Get, {}, &result);
            break;
        case ActionKind::Call:
            what = "call " + member->name + "(" + argumentList(action.args) + ")";
            r = control_.dispatch()->invoke(member->dispid, com::DispatchKind::Method, action.args,
                                            &result);
            break;
    }
    if (com::failed(r)) {
        print(what + " -> error: " + com::resultText(r));
        return false;
    }
    print(action.kind == ActionKind::Set ? what : what + " = " + formatValue(result));
    return true;
}

bool ControlCell::saveProperties(common::Profile& profile, const std::string& section) {
    auto persist = control_.dispatch().as<com::PersistProperties>();
    std::vector<com::NamedValue> values;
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
    if (!profile.hasSection(section)) return true;
    auto persist = control_.dispatch().as<com::PersistProperties>();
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
