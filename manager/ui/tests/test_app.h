#pragma once
// The application object every widget test needs, made per fixture.

#include <QApplication>

namespace vtl::manager::ui::testing {

struct TestApp {
    int argc = 1;
    char name[17] = "manager_ui_tests";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
};

}  // namespace vtl::manager::ui::testing
