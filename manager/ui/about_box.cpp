/*
 * Builds a modal about dialog: a title and version line from the program constants, then one
 * read-only two-column table per entry of aboutComponents(), in that order. The tables are filled
 * lazily by showTab whenever the current tab changes, and the constructor fills the first tab
 * itself. A component whose rows cannot be read gets a one-row "not installed" note plus a message
 * through the injected showMessage_. By default that is showModalMessage, a blocking information
 * box. showAboutBox runs the dialog from the module folder on the stack and returns when it
 * closes.
 */
#include "manager/ui/about_box.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "manager/core/startup.h"
#include "manager/core/version_record.h"
#include "platform/os/suite_folder.h"

namespace vtl::manager::ui {

namespace {
constexpr char kBuild[] = "508130947";
const QString kNotInstalled = QStringLiteral("This File isn't installed!!");
}  // namespace

void showModalMessage(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::information(parent, caption, text);
}

AboutBox::AboutBox(std::filesystem::path moduleFolder, QWidget* parent, ShowMessage showMessage)
    : QDialog(parent),
      moduleFolder_(std::move(moduleFolder)),
      showMessage_(std::move(showMessage)),
      tabs_(new QTabWidget(this)) {
    setWindowTitle(QString::fromUtf8(kProgramName.data(), kProgramName.size()));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("%1 V%2 Build:%3")
                       .arg(QString::fromUtf8(kProgramName.data(), kProgramName.size()),
                            QString::fromUtf8(kProgramVersion.data(), kProgramVersion.size()),
                            QString::fromLatin1(kBuild)),
                   this));
    // Tabs are added in aboutComponents() order, so a tab's index is also its component's index in
    // showTab.
    for (const AboutComponent& component : aboutComponents()) {
        auto* table = new QTableWidget(0, 2, tabs_);
        table->setHorizontalHeaderLabels(
            {QStringLiteral("Specification Name"), QStringLiteral("Description")});
        table->verticalHeader()->hide();
        table->horizontalHeader()->setStretchLastSection(true);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        tabs_->addTab(table, QString::fromStdString(component.tab));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
    resize(475, 320);
    // The first addTab fires currentChanged before this connection exists, so tab 0 is filled by
    // the explicit call that follows.
    connect(tabs_, &QTabWidget::currentChanged, this, &AboutBox::showTab);
    showTab(0);
}

// Each tab is read when it is chosen, so a component removed while the box
// is open is reported then.
void AboutBox::showTab(int index) {
    // widget() returns null for an index with no tab, for example -1 when there are no components,
    // and that case does nothing.
    auto* table = qobject_cast<QTableWidget*>(tabs_->widget(index));
    if (table == nullptr) {
        return;
    }
    // The old rows are cleared first, so a tab chosen again is rebuilt from its file rather than
    // appended to.
    table->setRowCount(0);
    auto rows = aboutRows(aboutComponents().at(static_cast<size_t>(index)), moduleFolder_);
    if (!rows) {
        table->setRowCount(1);
        table->setItem(0, 0, new QTableWidgetItem(kNotInstalled));
        showMessage_(this, QStringLiteral("Error"), kNotInstalled);
        return;
    }
    table->setRowCount(static_cast<int>(rows->size()));
    int row = 0;
    for (const auto& [name, value] : *rows) {
        table->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(name)));
        table->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(value)));
        ++row;
    }
    // Only the name column is fitted to its contents; the description column stretches to fill the
    // rest.
    table->resizeColumnToContents(0);
}

void showAboutBox(QWidget* parent) {
    AboutBox box(os::moduleFolder(), parent);
    box.exec();
}

}  // namespace vtl::manager::ui
