#pragma once
// How the manager's dialogs show a message: a modal box by default; tests
// put a recorder in its place so nothing waits for a click.

#include <QString>
#include <functional>

class QWidget;

namespace vtl::manager::ui {

using ShowMessage =
    std::function<void(QWidget* parent, const QString& caption, const QString& text)>;

// A modal information box with OK.
void showModalMessage(QWidget* parent, const QString& caption, const QString& text);

// The program's name, the caption of every box of the login and settings.
inline const QString kCaption = QStringLiteral("Vantrel");

}  // namespace vtl::manager::ui
