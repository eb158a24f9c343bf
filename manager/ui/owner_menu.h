#pragma once
// The manager's pop-up menus, drawn by the manager itself: a title band in a
// colour gradient, etched separators, embossed icons on disabled items and a
// three-stroke check mark. Colours come from the platform palette when the
// menu is made. Each item the manager adds carries a record with a fixed
// tag; the records (and their icons) are owned by the menu and go with it,
// sub-menus included.

#include <QColor>
#include <QIcon>
#include <QMenu>

namespace vtl::manager::ui {

class OwnerMenu final : public QMenu {
    Q_OBJECT

  public:
    static constexpr quint32 kTag = 0x56544C4D;  // marks the manager's own item records

    explicit OwnerMenu(QWidget* parent = nullptr, const QString& title = {});
    ~OwnerMenu() override;

    QAction* addTitle(const QString& text);
    QAction* addItem(const QString& text, const QIcon& icon = {});
    QAction* addSeparatorItem();
    OwnerMenu* addSubMenu(const QString& text);

    // The title band's ends: blue 192 and black unless changed.
    void setTitleColours(const QColor& from, const QColor& to);

    // Records alive in all menus, for leak checks.
    static int liveRecords();

    struct Colours {
        QColor menu, highlight, highlightedText, text, greyText, shadow, light;
    };
    const Colours& colours() const { return colours_; }

  private:
    class Style;
    struct Record;
    Record* recordOf(const QAction* action) const;
    QAction* addRecord(const QString& text, const QIcon& icon, bool separator, bool title);

    Colours colours_;
    QColor titleFrom_{0, 0, 192}, titleTo_{0, 0, 0};
    Style* style_;
};

}  // namespace vtl::manager::ui
