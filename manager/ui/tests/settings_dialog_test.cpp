// The system settings dialog: OK applies the pages in order and stays open,
// on the refusing page, when one of them refuses.

#include <QLabel>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <vector>

#include "manager/ui/main_window.h"
#include "manager/ui/tests/test_app.h"

namespace vtl::manager::ui {
namespace {

TEST(SystemSettingsDialog, OkAppliesPagesInOrderAndARefusalKeepsItOpenThere) {
    testing::TestApp app;
    for (const bool secondAgrees : {false, true}) {
        SystemSettingsDialog dialog(nullptr);
        std::vector<int> applied;
        dialog.addPage(new QLabel("one"), "One", [&] {
            applied.push_back(1);
            return true;
        });
        dialog.addPage(new QLabel("plain"), "Plain");  // nothing to apply
        auto* second = new QLabel("two");
        dialog.addPage(second, "Two", [&] {
            applied.push_back(2);
            return secondAgrees;
        });
        EXPECT_EQ(dialog.pageCount(), 3);
        dialog.open();
        dialog.accept();
        EXPECT_EQ(applied, (std::vector<int>{1, 2}));
        EXPECT_EQ(dialog.isVisible(), !secondAgrees);
        EXPECT_EQ(dialog.result(), secondAgrees ? QDialog::Accepted : QDialog::Rejected);
        if (!secondAgrees) {
            EXPECT_EQ(dialog.findChild<QTabWidget*>()->currentWidget(), second);
        }
    }
}

}  // namespace
}  // namespace vtl::manager::ui
