/*
 * Checks how OwnerMenu draws and how it keeps its records, by popping up a real menu offscreen.
 * Pixels are read two ways: pixelAt runs ImageMagick on a saved PNG and returns "r,g,b" text,
 * while the loops read a QImage grabbed straight from the menu. squareIcon supplies a red square,
 * so the test can see that a disabled item's icon loses its colour. The second case uses the
 * static live-record count to show that deleting one menu frees the records of its items and
 * submenus.
 */
#include "manager/ui/owner_menu.h"

#include <QApplication>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "manager/ui/tests/test_app.h"
#include "platform/os/testing/command.h"

namespace vtl::manager::ui {
namespace {

// One pixel of a picture as ImageMagick reads it: "srgb(r,g,b)" and the like.
std::string pixelAt(const std::filesystem::path& file, int x, int y) {
    char command[512];
    // Each %% becomes a single % in the command, so ImageMagick receives its own %[fx:...]
    // escapes. Each channel is scaled to 0..255 and truncated, and the three are joined by commas,
    // e.g. "0,0,192".
    std::snprintf(command, sizeof command,
                  "convert '%s' -format '%%[fx:int(255*p{%d,%d}.r)],%%[fx:int(255*p{%d,%d}.g)],"
                  "%%[fx:int(255*p{%d,%d}.b)]' info: 2>/dev/null",
                  file.c_str(), x, y, x, y, x, y);
    return os::testing::commandOutput(command);
}

QIcon squareIcon() {
    QPixmap p(16, 16);
    // The transparent fill leaves only the 10x10 red square at (3,3) coloured, so any red found
    // later comes from the icon.
    p.fill(Qt::transparent);
    {
        // The painter lives in its own block so it finishes painting before QIcon takes the
        // pixmap.
        QPainter painter(&p);
        painter.fillRect(3, 3, 10, 10, Qt::red);
    }
    return QIcon(p);
}

class OwnerMenuTest : public ::testing::Test {
  protected:
    testing::TestApp app;
};

TEST_F(OwnerMenuTest, DrawsTitleSeparatorDisabledIconAndCheckMark) {
    OwnerMenu menu;
    QAction* title = menu.addTitle(QStringLiteral("Lobby"));
    QAction* checked = menu.addItem(QStringLiteral("Channel"));
    checked->setCheckable(true);
    checked->setChecked(true);
    menu.addSeparatorItem();
    QAction* disabled = menu.addItem(QStringLiteral("Web View"), squareIcon());
    disabled->setEnabled(false);
    // The menu must be popped up and exposed before grab() shows its drawn items.
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const std::filesystem::path file =
        std::filesystem::path(std::getenv("VANTREL_TEST_SCRATCH")) / "menu.png";
    ASSERT_TRUE(menu.grab().save(QString::fromStdString(file.string()), "PNG"));

    const QRect t = menu.actionGeometry(title);
    // The band runs from blue 192 at its left end to black at its right end.
    EXPECT_EQ(pixelAt(file, t.left(), t.bottom() - 1), "0,0,192");
    EXPECT_EQ(pixelAt(file, t.right(), t.bottom() - 1), "0,0,0");

    // The check mark: pixels of the text colour in the icon column of the item.
    const QImage image = menu.grab().toImage();
    const QRect c = menu.actionGeometry(checked);
    const QColor text = menu.colours().text;
    int markPixels = 0;
    // This scans 16 columns from left+4. Between 15 and 40 text-coloured pixels means a mark was
    // drawn and the area was not filled.
    for (int y = c.top(); y <= c.bottom(); ++y)
        for (int x = c.left() + 4; x < c.left() + 20; ++x)
            if (image.pixelColor(x, y) == text) ++markPixels;
    EXPECT_GE(markPixels, 15);
    EXPECT_LE(markPixels, 40);

    // The disabled icon is embossed: shadow and light pixels, no red.
    const QRect d = menu.actionGeometry(disabled);
    // Shadow pixels are matched within 2 per channel across 18 columns. More than 50 of them, with
    // no pure red, shows the icon was drawn embossed rather than in colour.
    int red = 0, shadow = 0;
    for (int y = d.top(); y <= d.bottom(); ++y)
        for (int x = d.left() + 4; x < d.left() + 22; ++x) {
            const QColor px = image.pixelColor(x, y);
            if (px == QColor(Qt::red)) ++red;
            const QColor want = menu.colours().shadow;
            if (std::abs(px.red() - want.red()) <= 2 && std::abs(px.green() - want.green()) <= 2 &&
                std::abs(px.blue() - want.blue()) <= 2)
                ++shadow;
        }
    EXPECT_EQ(red, 0);
    EXPECT_GT(shadow, 50);
    menu.close();
}

TEST_F(OwnerMenuTest, RecordsGoWithTheirMenuAndSubMenus) {
    // Each pass adds five records: title, item, submenu, the submenu's item and its separator.
    // Deleting only the top menu must free all five, and it must do so on every one of the 100
    // passes.
    const int before = OwnerMenu::liveRecords();
    for (int i = 0; i < 100; ++i) {
        auto* menu = new OwnerMenu;
        menu->addTitle(QStringLiteral("Title"));
        menu->addItem(QStringLiteral("Item"), squareIcon());
        OwnerMenu* sub = menu->addSubMenu(QStringLiteral(" Caption "));
        sub->addItem(QStringLiteral("FPS"));
        sub->addSeparatorItem();
        EXPECT_EQ(OwnerMenu::liveRecords(), before + 5);
        delete menu;
    }
    EXPECT_EQ(OwnerMenu::liveRecords(), before);
}

}  // namespace
}  // namespace vtl::manager::ui
