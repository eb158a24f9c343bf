#pragma once
// Settings pages for filters, pins and controls. A page is created by its
// class id through the module registry, given the object it edits, and then
// shown by a frame (platform/qt/property_frame.h) or any other host:
//
//   SetObject(object)    asks the object for the page's interface; a page
//                        whose object lacks it answers E_NOINTERFACE
//   Activate(parent)     builds the page's widget inside `parent`
//   IsDirty / Apply      stored changes, applied when the host applies
//   Deactivate           ends every action the page started (a held camera
//                        movement stops), drops its widget and its copies
//   SetObject(nullptr)   lets the object go
//
// Pages run on the host's UI thread only. The interface names QWidget, so it
// lives in the Qt layer; the objects it edits stay free of Qt.

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "platform/com/unknown.h"

namespace vtl::qt {

using com::operator""_guid;

class PropertyPage : public com::Unknown {
  public:
    static constexpr com::Guid kIid = "{56544C40-0000-4000-8000-000000000002}"_guid;
    // The object the page edits; null lets the current one go.
    virtual com::Result SetObject(com::Unknown* object) = 0;  // slot 3
    // The page's widget inside `parent` (E_UNEXPECTED without an object).
    virtual com::Result Activate(QWidget* parent, QWidget** widget) = 0;  // slot 4
    virtual com::Result Deactivate() = 0;                                 // slot 5
    // S_OK when everything stored reached the object; the first failure otherwise.
    virtual com::Result Apply() = 0;  // slot 6
    virtual bool IsDirty() = 0;       // slot 7
    virtual std::string Title() = 0;  // slot 8
    // Called on the UI thread whenever the page's dirty state may have changed.
    virtual void SetChangeHandler(std::function<void()> changed) = 0;  // slot 9
};

// The page classes `object` names (filters, pins and controls offering
// com::SpecifyPropertyPages), in its order; empty when it names none.
std::vector<com::Guid> pagesOf(com::Unknown* object);

}  // namespace vtl::qt
