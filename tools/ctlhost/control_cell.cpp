#include "tools/ctlhost/control_cell.h"

#include <strings.h>

#include <map>

#include "platform/com/host_thread.h"
#include "platform/com/registry.h"
#include "platform/qt/control_widget.h"
#include "platform/qt/ui_thread.h"

namespace vtl::ctlhost {
namespace {

// Prints every event with its name and arguments.
class EventPrinter final : public com::ComObject<com::EventSink> {
  public:
    EventPrinter(std::map<int32_t, std::string> names,
                 std::function<void(const std::string&)> print)
        : names_(std::move(names)), print_(std::move(print)) {}

    void fire(int32_t dispid, std::span<const com::Variant> args) override {
        const auto it = names_.find(dispid);
        std::string line =
            "event " + (it != names_.end() ? it->second : "#" + std::to_string(dispid)) + "(";
        for (size_t i = 0; i < args.size(); ++i)
            line += (i ? ", " : "") + formatValue(args[i]);
        print_(line + ")");
    }

  private:
    const std::map<int32_t, std::string> names_;
    const std::function<void(const std::string&)> print_;
};

std::string argumentList(const std::vector<com::Variant>& args) {
    std::string text;
    for (size_t i = 0; i < args.size(); ++i)
        text += (i ? ", " : "") + formatValue(args[i]);
    return text;
}

}  // namespace

ControlCell::ControlCell(int index, Output output) : index_(index), output_(std::move(output)) {}

ControlCell::~ControlCell() {
    if (events_ && sink_) events_->unadvise(sink_.get());
    if (window_) window_->DestroyControlWindow();
}

void ControlCell::print(const std::string& text) const {
    output_("cell " + std::to_string(index_) + ": " + text);
}

bool ControlCell::create(const std::string& id) {
    com::Registry& registry = com::Registry::instance();
    std::optional<com::RegisteredClass> found;
    if (const auto clsid = com::Guid::parse(id)) {
        found = registry.find(*clsid);
    } else {
        found = registry.findByName(id);
    }
    if (!found) {
        print("error: no registered control \"" + id + "\"");
        return false;
    }
    const com::Result r = registry.create(found->clsid, &dispatch_);
    if (com::failed(r)) {
        print("error: cannot create \"" + found->name + "\": " + com::resultText(r));
        return false;
    }
    members_ = dispatch_->members();
    window_ = dispatch_.as<com::ControlWindow>();
    events_ = dispatch_.as<com::EventSource>();
    if (events_) {
        std::map<int32_t, std::string> names;
        for (const auto& m : members_) {
            if (m.kind == com::MemberKind::Event) names[m.dispid] = m.name;
        }
        // Events already on their way may arrive after this cell is gone.
        auto printer = com::makeObject<EventPrinter>(
            std::move(names), [prefix = "cell " + std::to_string(index_) + ": ", output = output_](
                                  const std::string& line) { output(prefix + line); });
        sink_ = com::makeObject<com::EventForwarder>(printer, qt::uiPoster());
        events_->advise(sink_.get());
    }
    print("created \"" + found->name + "\" " + found->clsid.toString() + " from " +
          found->moduleName);
    return true;
}

QWidget* ControlCell::createWindow(QWidget* parent) {
    if (!window_) return nullptr;
    QWidget* widget = qt::createControlWidget(window_.get(), parent);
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
            r = dispatch_->invoke(member->dispid, com::DispatchKind::Put, action.args, nullptr);
            break;
        case ActionKind::Get:
            what = "get " + member->name;
            r = dispatch_->invoke(member->dispid, com::DispatchKind::Get, {}, &result);
            break;
        case ActionKind::Call:
            what = "call " + member->name + "(" + argumentList(action.args) + ")";
            r = dispatch_->invoke(member->dispid, com::DispatchKind::Method, action.args, &result);
            break;
    }
    if (com::failed(r)) {
        print(what + " -> error: " + com::resultText(r));
        return false;
    }
    print(action.kind == ActionKind::Set ? what : what + " = " + formatValue(result));
    return true;
}

}  // namespace vtl::ctlhost
