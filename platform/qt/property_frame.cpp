/*
 * Gathers the filters and pins of a graph that name settings pages, and runs the tabbed dialog
 * that hosts those pages. pageSourcesOf produces a list that addPages feeds, class id by class id,
 * into addPage, which creates each page through the registry. A page gets a tab and a place in
 * pages_ only after SetObject and Activate both succeed. Its change handler then keeps the Apply
 * button in step with IsDirty. Closing, through done or the destructor, runs deactivateAll, which
 * unhooks, deactivates and releases every page before deleting the tabs.
 */
#include "platform/qt/property_frame.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/com/registry.h"
#include "platform/graph/graph.h"

namespace vtl::qt {

std::vector<PageSource> pageSourcesOf(graph::Graph* graph, const std::string& filterName) {
    std::vector<PageSource> sources;
    if (!graph) return sources;
    for (int i = 0; i < graph->FilterCount(); ++i) {
        com::ComPtr<graph::Filter> filter;
        if (com::failed(graph->GetFilter(i, filter.put())) || !filter) continue;
        const std::string name = filter->Name();
        // This continue also skips the filter's pins, so with a name given, no pin of any other
        // filter is listed.
        if (!filterName.empty() && name != filterName) continue;
        if (auto pages = pagesOf(filter.get()); !pages.empty())
            sources.push_back({name, com::ComPtr<com::Unknown>(filter.get()), std::move(pages)});
        // Pins are checked even when the filter named no pages itself, so a "filter / pin" entry
        // can appear without an entry for its filter.
        for (int p = 0; p < filter->PinCount(); ++p) {
            com::ComPtr<graph::Pin> pin;
            if (com::failed(filter->GetPin(p, pin.put())) || !pin) continue;
            if (auto pages = pagesOf(pin.get()); !pages.empty())
                sources.push_back({name + " / " + pin->Name(), com::ComPtr<com::Unknown>(pin.get()),
                                   std::move(pages)});
        }
    }
    return sources;
}

PropertyFrame::PropertyFrame(const QString& caption, QWidget* parent)
    : QDialog(parent), tabs_(new QTabWidget(this)) {
    setWindowTitle(caption);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    apply_ = buttons->button(QDialogButtonBox::Apply);
    apply_->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, [this] { applyAll(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
}

PropertyFrame::~PropertyFrame() {
    deactivateAll();
}

bool PropertyFrame::addPage(com::Unknown* object, const com::Guid& clsid, std::string* error) {
    com::ComPtr<PropertyPage> page;
    const com::Result r = com::Registry::instance().create(clsid, &page);
    if (com::failed(r) || !page) {
        if (error) *error = "no page " + clsid.toString() + ": " + com::resultText(r);
        return false;
    }
    return addPage(object, std::move(page), error);
}

// The page is bound before it is activated. If Activate fails, the holder is deleted and the
// object is released again, so a refused page leaves neither a tab nor a binding. The change
// handler is installed only once the tab exists.
bool PropertyFrame::addPage(com::Unknown* object, com::ComPtr<PropertyPage> page,
                            std::string* error) {
    if (!page) return false;
    if (const com::Result r = page->SetObject(object); com::failed(r)) {
        if (error)
            *error = "page \"" + page->Title() + "\" refused its object: " + com::resultText(r);
        return false;
    }
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* widget = nullptr;
    if (const com::Result r = page->Activate(holder, &widget); com::failed(r) || !widget) {
        delete holder;
        page->SetObject(nullptr);
        if (error) *error = "page \"" + page->Title() + "\" cannot open: " + com::resultText(r);
        return false;
    }
    layout->addWidget(widget);
    tabs_->addTab(holder, QString::fromStdString(page->Title()));
    page->SetChangeHandler([this] { updateApply(); });
    pages_.push_back(std::move(page));
    return true;
}

// A failure does not stop the loop. `error` keeps only the text of the last failing page, because
// each failure overwrites it. For example, three classes with one refusing return 2.
int PropertyFrame::addPages(const std::vector<PageSource>& sources, std::string* error) {
    int added = 0;
    for (const PageSource& source : sources) {
        for (const com::Guid& clsid : source.pages) {
            if (addPage(source.object.get(), clsid, error)) ++added;
        }
    }
    return added;
}

std::vector<std::string> PropertyFrame::titles() const {
    std::vector<std::string> titles;
    for (const auto& page : pages_)
        titles.push_back(page->Title());
    return titles;
}

// Returns the holder tab that wraps the page's widget, not the widget the page built.
QWidget* PropertyFrame::pageWidget(int index) const {
    return tabs_->widget(index);
}

// Only dirty pages are applied, and one failure does not stop the rest. Because updateApply runs
// afterwards, any page still dirty after its Apply keeps the button enabled.
bool PropertyFrame::applyAll() {
    bool ok = true;
    for (const auto& page : pages_) {
        if (page->IsDirty() && com::failed(page->Apply())) ok = false;
    }
    updateApply();
    return ok;
}

void PropertyFrame::updateApply() {
    bool dirty = false;
    for (const auto& page : pages_)
        dirty = dirty || page->IsDirty();
    apply_->setEnabled(dirty);
}

// Applying has to come before deactivation, which drops the pages' widgets and objects. The
// applyAll result is ignored, so OK closes the dialog even when a page refused.
void PropertyFrame::done(int result) {
    if (result == QDialog::Accepted) applyAll();
    deactivateAll();
    QDialog::done(result);
}

// The destructor runs this again after done; by then pages_ and the tabs are empty, so the second
// run does nothing.
void PropertyFrame::deactivateAll() {
    // Pages may outlive the dialog (a host holds them): cut them loose first.
    for (const auto& page : pages_) {
        // The handler is cleared before Deactivate so a page cannot call updateApply on a dialog
        // that is being torn down.
        page->SetChangeHandler({});
        page->Deactivate();
        page->SetObject(nullptr);
    }
    pages_.clear();
    while (tabs_->count()) {
        QWidget* tab = tabs_->widget(0);
        tabs_->removeTab(0);
        // removeTab does not delete the widget, so each holder (and the page widget inside it) is
        // deleted here.
        delete tab;
    }
}

}  // namespace vtl::qt
