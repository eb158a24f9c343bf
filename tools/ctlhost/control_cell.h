#pragma once
// One hosted control: created through the module registry, driven by name
// through its dispatch table, its events printed, its window given a cell of
// the host's window. Lives on the UI thread; events that the control fires
// from other threads are moved there before they are printed.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/profile.h"
#include "platform/com/dispatch.h"
#include "platform/qt/hosted_control.h"
#include "platform/qt/property_frame.h"
#include "tools/ctlhost/host_options.h"

class QWidget;

namespace vtl::ctlhost {

class ControlCell {
  public:
    using Output = std::function<void(const std::string& line)>;

    ControlCell(int index, Output output);
    // The pages close, then the hosted control stops listening, destroys its
    // window and goes.
    ~ControlCell();
    ControlCell(const ControlCell&) = delete;
    ControlCell& operator=(const ControlCell&) = delete;

    // By class id "{...}" or registered name; false (and a line saying why)
    // when there is no such class or it offers no dispatch table.
    bool create(const std::string& id);
    // The control's widget inside `parent`; null for a control without one.
    QWidget* createWindow(QWidget* parent);
    // False when the member is unknown or the control refused the call.
    bool run(const Action& action);
    // The control's persisted properties into / from section `section` of
    // `profile`; a control that keeps none is skipped on saving, and an
    // absent section on loading. False (and a line saying why) on failure.
    bool saveProperties(common::Profile& profile, const std::string& section);
    bool loadProperties(const common::Profile& profile, const std::string& section);

    // The control's own pages, then those of every filter and pin of its
    // graph (only `filter`'s when given).
    std::vector<qt::PageSource> pageSources(const std::string& filter = {}) const;
    // The pages in a dialog of the host's; null (and a line saying why)
    // when there are none. The dialog stays the cell's until it opens another.
    qt::PropertyFrame* openProperties(QWidget* parent, const std::string& filter = {});

  private:
    const com::DispatchMember* find(const std::string& name, com::MemberKind kind) const;
    void print(const std::string& text) const;

    const int index_;
    const Output output_;
    qt::HostedControl control_;
    std::vector<com::DispatchMember> members_;
    // Goes before the control: its pages hold the control's filters.
    std::unique_ptr<qt::PropertyFrame> properties_;
};

}  // namespace vtl::ctlhost
