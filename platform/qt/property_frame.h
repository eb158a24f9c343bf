#pragma once
// The dialog that shows settings pages as tabs, with "OK", "Cancel" and
// "Apply" ("Apply" enabled while a page holds a change). OK applies every
// page and closes; Cancel closes; closing deactivates every page, so held
// movements stop and the pages' copies of secrets are wiped.

#include <QDialog>

#include <string>
#include <vector>

#include "platform/qt/property_page.h"

class QTabWidget;
class QPushButton;

namespace vtl::graph {
class Graph;
}

namespace vtl::qt {

// An object that names pages: a control, a filter or a pin.
struct PageSource {
    std::string name;  // as a menu lists it ("Orv Filter", "Orv Filter / Preview")
    com::ComPtr<com::Unknown> object;
    std::vector<com::Guid> pages;
};

// Every filter of `graph` that names pages, each followed by its pins that
// do, in the graph's order. `filterName` non-empty: only that filter.
std::vector<PageSource> pageSourcesOf(graph::Graph* graph, const std::string& filterName = {});

class PropertyFrame final : public QDialog {
  public:
    explicit PropertyFrame(const QString& caption, QWidget* parent = nullptr);
    ~PropertyFrame() override;

    // Creates the page by class id and binds it to `object`; false with the
    // reason in `error` when the class is missing or refuses the object.
    bool addPage(com::Unknown* object, const com::Guid& clsid, std::string* error);
    bool addPage(com::Unknown* object, com::ComPtr<PropertyPage> page, std::string* error);
    // Every page of every source, in order; returns how many were added.
    int addPages(const std::vector<PageSource>& sources, std::string* error);

    int pageCount() const { return int(pages_.size()); }
    std::vector<std::string> titles() const;
    PropertyPage* page(int index) const { return pages_.at(size_t(index)).get(); }
    QWidget* pageWidget(int index) const;
    QTabWidget* tabs() const { return tabs_; }
    QPushButton* applyButton() const { return apply_; }

    // What the buttons do.
    bool applyAll();
    void done(int result) override;

  private:
    void updateApply();
    void deactivateAll();

    QTabWidget* tabs_;
    QPushButton* apply_;
    std::vector<com::ComPtr<PropertyPage>> pages_;
};

}  // namespace vtl::qt
