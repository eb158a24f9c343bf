#pragma once
// The common body of a settings page: a page names its title and the
// interfaces it edits, builds its widget and applies what it stored. A new
// page is a class like
//
//   class VolumePage final : public InterfacePage<IVolume> {
//     public:
//       VolumePage() : InterfacePage("Volume Property") {}
//     private:
//       QWidget* build(QWidget* parent) override;  // read the object, fill the fields
//       com::Result applyChanges() override;       // call the setters that changed
//   };
//
// plus one line in its module's class table (pageInfo below). Call
// setDirty(true) when a stored change waits for Apply.

#include <QPointer>

#include <tuple>

#include "platform/com/module.h"
#include "platform/qt/page_widgets.h"
#include "platform/qt/property_page.h"

namespace vtl::qt {

class PageBase : public com::ComObject<PropertyPage> {
  public:
    com::Result Activate(QWidget* parent, QWidget** widget) override;
    com::Result Deactivate() override;
    com::Result Apply() override;
    bool IsDirty() override { return dirty_; }
    std::string Title() override { return title_; }
    void SetChangeHandler(std::function<void()> changed) override { changed_ = std::move(changed); }

  protected:
    explicit PageBase(std::string title) : title_(std::move(title)) {}
    ~PageBase() override;

    virtual bool hasObject() const = 0;
    // The page's widget, a child of `parent`, filled from the object.
    virtual QWidget* build(QWidget* parent) = 0;
    // Called only while dirty; the page is clean afterwards when it succeeds.
    virtual com::Result applyChanges() = 0;
    // Before the widget goes: end what the page started and wipe its secrets.
    // Held buttons are let go by the base.
    virtual void closing() {}

    void setDirty(bool dirty);
    QWidget* widget() const { return widget_.data(); }

  private:
    const std::string title_;
    QPointer<QWidget> widget_;
    bool dirty_ = false;
    std::function<void()> changed_;
};

// A page bound to one or more interfaces of its object; SetObject refuses an
// object lacking any of them with E_NOINTERFACE.
template <class... Interfaces>
class InterfacePage : public PageBase {
  public:
    com::Result SetObject(com::Unknown* object) override {
        if (!object) {
            Deactivate();
            objects_ = {};
            return com::S_OK;
        }
        std::tuple<com::ComPtr<Interfaces>...> found;
        bool all = true;
        auto ask = [&]<class I>(com::ComPtr<I>& slot) {
            if (all && (com::failed(object->QueryInterface(I::kIid, slot.putVoid())) || !slot))
                all = false;
        };
        std::apply([&](auto&... slot) { (ask(slot), ...); }, found);
        if (!all) return com::E_NOINTERFACE;
        objects_ = std::move(found);
        return com::S_OK;
    }

  protected:
    using PageBase::PageBase;
    template <class I>
    I* object() const {
        return std::get<com::ComPtr<I>>(objects_).get();
    }
    bool hasObject() const override { return std::get<0>(objects_).get() != nullptr; }

  private:
    std::tuple<com::ComPtr<Interfaces>...> objects_;
};

// The class-table entry of a page; pages belong to no category.
template <class Page>
constexpr com::ClassInfo pageInfo(const com::Guid& clsid, const char* name) {
    com::ClassInfo info;
    info.clsid = clsid;
    info.name = name;
    info.create = &com::createInstance<Page>;
    return info;
}

}  // namespace vtl::qt
