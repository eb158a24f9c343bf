/*
 * Draws the manager's pop-up menus itself through a proxy style that each menu installs on itself.
 * Every item added through the add methods gets a QAction owned by the menu and a Record child of
 * that action holding the text, icon and kind (plain, title or separator). When Qt asks the style
 * to size or paint a menu item, the style finds the Record by matching the option's text against
 * the menu's actions; items without a Record fall through to the platform's drawing. Colours are
 * read from the palette once, at construction, and the title gradient uses the two title colours
 * stored on the menu.
 */
#include "manager/ui/owner_menu.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include <atomic>

namespace vtl::manager::ui {
namespace {

// Goes up in every Record constructor and down in every destructor, across all menus, so
// liveRecords() is the count of records not yet destroyed.
std::atomic<int> g_records{0};
constexpr int kItemHeight = 22, kTitleHeight = 24, kSeparatorHeight = 8, kIconSize = 16;
constexpr int kTextLeft = 26;

}  // namespace

// A QObject child of its action, so Qt deletes it along with the action, which the menu in turn
// owns.
struct OwnerMenu::Record final : QObject {
    Record(QAction* owner, QString t, QIcon i, bool sep, bool ttl)
        : QObject(owner), text(std::move(t)), icon(std::move(i)), separator(sep), title(ttl) {
        ++g_records;
    }
    ~Record() override { --g_records; }
    const quint32 tag = kTag;
    QString text;
    QIcon icon;
    bool separator;
    bool title;
};

// Sizes and draws the items that carry a record; anything else as the
// platform draws it.
class OwnerMenu::Style final : public QProxyStyle {
  public:
    explicit Style(OwnerMenu* menu) : menu_(menu) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (type == CT_MenuItem) {
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            if (const Record* r = item ? recordFor(item) : nullptr) {
                // Width is the text advance plus the text indent and 24 more pixels; for example,
                // a 60-pixel label gives 110 pixels, with heights of 8, 24 or 22 for a separator,
                // a title or a plain item.
                const int w = option->fontMetrics.horizontalAdvance(r->text) + kTextLeft + 24;
                if (r->separator) return {w, kSeparatorHeight};
                return {w, r->title ? kTitleHeight : kItemHeight};
            }
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* p,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        const Record* r = element == CE_MenuItem && item ? recordFor(item) : nullptr;
        if (!r) {
            QProxyStyle::drawControl(element, option, p, widget);
            return;
        }
        const Colours& c = menu_->colours();
        const QRect rect = option->rect;
        p->save();
        // Titles and separators are disabled in addRecord, so they are drawn here before the
        // enabled/selected logic and are never highlighted.
        if (r->title) {
            drawTitle(p, rect, r->text);
        } else if (r->separator) {
            p->fillRect(rect, c.menu);
            const int y = rect.center().y();
            p->setPen(c.shadow);
            p->drawLine(rect.left() + 2, y, rect.right() - 2, y);
            p->setPen(c.light);
            p->drawLine(rect.left() + 2, y + 1, rect.right() - 2, y + 1);
        } else {
            const bool enabled = option->state & State_Enabled;
            // Only an enabled item shows the selection colour, so hovering over a disabled item
            // leaves it in the menu colour.
            const bool selected = enabled && (option->state & State_Selected);
            p->fillRect(rect, selected ? c.highlight : c.menu);
            const QRect iconRect(rect.left() + 4, rect.center().y() - kIconSize / 2, kIconSize,
                                 kIconSize);
            if (!r->icon.isNull()) {
                if (enabled) {
                    r->icon.paint(p, iconRect);
                } else {
                    drawEmbossed(p, iconRect, r->icon, c);
                }
            }
            // The check mark is drawn over the icon area, on top of any icon already painted
            // there.
            if (item->checked) drawCheck(p, iconRect, selected ? c.highlightedText : c.text);
            p->setPen(!enabled ? c.greyText : selected ? c.highlightedText : c.text);
            p->drawText(rect.adjusted(kTextLeft, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                        r->text);
        }
        p->restore();
    }

  private:
    // The first action whose record text equals the option's text wins, so records are told apart
    // by text alone.
    const Record* recordFor(const QStyleOptionMenuItem* item) const {
        // The option carries the action's text; find the action it belongs to.
        for (QAction* a : menu_->actions()) {
            const Record* r = menu_->recordOf(a);
            if (r && r->text == item->text) return r;
        }
        return nullptr;
    }

    void drawTitle(QPainter* p, const QRect& rect, const QString& text) const {
        // At most 256 bands from one colour to the other.
        const int steps = std::clamp(rect.width(), 1, 256);
        const QColor a = menu_->titleFrom_, b = menu_->titleTo_;
        for (int i = 0; i < steps; ++i) {
            const int x0 = rect.left() + rect.width() * i / steps;
            const int x1 = rect.left() + rect.width() * (i + 1) / steps;
            // Dividing by steps - 1 makes the last band exactly the end colour; from blue 192 to
            // black over 256 bands, band i has blue 192 - 192*i/255.
            const auto mix = [&](int u, int v) { return u + (v - u) * i / std::max(1, steps - 1); };
            p->fillRect(
                QRect(x0, rect.top(), x1 - x0, rect.height()),
                QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue())));
        }
        p->setPen(Qt::white);
        p->setBackgroundMode(Qt::TransparentMode);
        p->drawText(rect.adjusted(6, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    }

    static void drawEmbossed(QPainter* p, const QRect& r, const QIcon& icon, const Colours& c) {
        // The icon's shape in the highlight colour, offset by one, then in the shadow colour.
        QImage mask = icon.pixmap(r.size()).toImage().convertToFormat(QImage::Format_ARGB32);
        const auto tinted = [&](const QColor& colour) {
            QImage out(mask.size(), QImage::Format_ARGB32);
            out.fill(Qt::transparent);
            for (int y = 0; y < mask.height(); ++y)
                for (int x = 0; x < mask.width(); ++x)
                    if (qAlpha(mask.pixel(x, y)) > 127) out.setPixelColor(x, y, colour);
            return out;
        };
        // The light copy is painted first, one pixel down and to the right, so the shadow copy
        // drawn over it leaves only a light edge showing.
        p->drawImage(r.topLeft() + QPoint(1, 1), tinted(c.light));
        p->drawImage(r.topLeft(), tinted(c.shadow));
    }

    static void drawCheck(QPainter* p, const QRect& r, const QColor& colour) {
        // Three one-pixel strokes, each a pixel lower than the last.
        p->setPen(colour);
        // The strokes start 4 pixels in and 7 down inside the 16-pixel icon square; each pass
        // draws a short stroke down two pixels, then a long stroke up five.
        const int x = r.left() + 4, y = r.top() + 7;
        for (int i = 0; i < 3; ++i) {
            p->drawLine(x, y + i, x + 2, y + 2 + i);
            p->drawLine(x + 2, y + 2 + i, x + 7, y - 3 + i);
        }
    }

    OwnerMenu* menu_;
};

OwnerMenu::OwnerMenu(QWidget* parent, const QString& title)
    : QMenu(title, parent), style_(new Style(this)) {
    // QWidget::setStyle does not take ownership of the style, so parenting it to the menu is what
    // deletes it with the menu.
    style_->setParent(this);
    setStyle(style_);
    // The colours as the platform has them now.
    const QPalette pal = palette();
    // The order must match the Colours fields: menu, highlight, highlightedText, text, greyText,
    // shadow, light. Later palette changes are not picked up.
    colours_ = {pal.color(QPalette::Window),
                pal.color(QPalette::Highlight),
                pal.color(QPalette::HighlightedText),
                pal.color(QPalette::WindowText),
                pal.color(QPalette::Disabled, QPalette::WindowText),
                pal.color(QPalette::Dark),
                pal.color(QPalette::Light)};
}

OwnerMenu::~OwnerMenu() = default;

int OwnerMenu::liveRecords() {
    return g_records.load();
}

void OwnerMenu::setTitleColours(const QColor& from, const QColor& to) {
    titleFrom_ = from;
    titleTo_ = to;
}

OwnerMenu::Record* OwnerMenu::recordOf(const QAction* action) const {
    auto* r = action ? action->findChild<Record*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    // Only direct children are searched, and the tag check accepts nothing but records made by
    // this class.
    return r && r->tag == kTag ? r : nullptr;
}

QAction* OwnerMenu::addRecord(const QString& text, const QIcon& icon, bool separator, bool title) {
    // The action belongs to the menu, the record to the action: both go with the menu.
    auto* action = new QAction(text, this);
    new Record(action, text, icon, separator, title);
    if (separator || title) action->setEnabled(false);
    addAction(action);
    return action;
}

QAction* OwnerMenu::addTitle(const QString& text) {
    return addRecord(text, {}, false, true);
}
QAction* OwnerMenu::addItem(const QString& text, const QIcon& icon) {
    return addRecord(text, icon, false, false);
}
QAction* OwnerMenu::addSeparatorItem() {
    // The counter is static and shared by every menu, so each separator text is unique across the
    // process and recordFor cannot confuse two separators.
    static int counter = 0;
    // Each separator's record needs a text of its own to be found again.
    return addRecord(QStringLiteral("\x01sep%1").arg(++counter), {}, true, false);
}

OwnerMenu* OwnerMenu::addSubMenu(const QString& text) {
    // The sub-menu is a full OwnerMenu with its own style and colours, parented to this menu so it
    // is destroyed with it.
    auto* sub = new OwnerMenu(this, text);
    QAction* action = addMenu(sub);
    // The record sits on the action that addMenu returns, so the parent's style finds it by the
    // sub-menu's title and draws it as a plain item.
    new Record(action, text, {}, false, false);
    return sub;
}

}  // namespace vtl::manager::ui
