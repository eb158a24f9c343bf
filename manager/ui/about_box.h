#pragma once
// The about box: the program's version line and one tab per component with
// the version record read from the component's file.

#include <QDialog>
#include <filesystem>

#include "manager/ui/message_box.h"

class QTabWidget;

namespace vtl::manager::ui {

class AboutBox : public QDialog {
    Q_OBJECT
  public:
    // Components are looked for in `moduleFolder` (the program folder).
    AboutBox(std::filesystem::path moduleFolder, QWidget* parent = nullptr,
             ShowMessage showMessage = showModalMessage);

    QTabWidget* tabs() const { return tabs_; }

  private:
    void showTab(int index);

    std::filesystem::path moduleFolder_;
    ShowMessage showMessage_;
    QTabWidget* tabs_;
};

// The about box over `parent`, modal; returns when it is closed.
void showAboutBox(QWidget* parent);

}  // namespace vtl::manager::ui
