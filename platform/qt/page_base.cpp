/*
 * Gives every settings page its lifecycle. Activate builds the widget once and reuses it while the
 * QPointer is alive. Deactivate lets go of held buttons, runs closing() and deletes the widget.
 * Apply calls applyChanges() only while dirty. Every change of the dirty flag calls the host's
 * change handler. pagesOf lists the pages an object names.
 */
#include "platform/qt/page_base.h"

#include "platform/com/property_pages.h"

namespace vtl::qt {

PageBase::~PageBase() {
    // Deactivate returns at once when no widget exists.
    Deactivate();
}

com::Result PageBase::Activate(QWidget* parent, QWidget** widget) {
    if (!widget) return com::E_POINTER;
    *widget = nullptr;
    if (!hasObject()) return com::E_UNEXPECTED;
    if (!widget_) {
        try {
            widget_ = build(parent);
        } catch (...) {
            return com::E_FAIL;
        }
        // A freshly built widget shows the object's values, so the page starts clean.
        dirty_ = false;
    }
    *widget = widget_.data();
    // A build() that returns null yields E_FAIL with *widget left null.
    return widget_ ? com::S_OK : com::E_FAIL;
}

com::Result PageBase::Deactivate() {
    if (!widget_) return com::S_OK;
    letGoOfButtons(widget_.data());
    closing();
    delete widget_.data();
    // Discarded edits still flip dirty back to false, and the host is told of it.
    if (dirty_) {
        dirty_ = false;
        if (changed_) changed_();
    }
    return com::S_OK;
}

com::Result PageBase::Apply() {
    if (!dirty_ || !widget_) return com::S_OK;
    com::Result r = com::E_FAIL;
    try {
        r = applyChanges();
    } catch (...) {
        r = com::E_FAIL;
    }
    if (com::succeeded(r)) setDirty(false);
    return r;
}

void PageBase::setDirty(bool dirty) {
    if (dirty == dirty_) return;
    dirty_ = dirty;
    if (changed_) changed_();
}

std::vector<com::Guid> pagesOf(com::Unknown* object) {
    std::vector<com::Guid> pages;
    if (!object) return pages;
    com::ComPtr<com::SpecifyPropertyPages> specify;
    if (com::failed(object->QueryInterface(com::SpecifyPropertyPages::kIid, specify.putVoid())) ||
        !specify)
        return pages;
    // A failing GetPages yields an empty list rather than a partial one.
    if (com::failed(specify->GetPages(&pages))) pages.clear();
    return pages;
}

}  // namespace vtl::qt
