/*
 * Builds the dialog that moves the recordings' root folder and the group of three lists for the
 * recording storage choice. Both write through the StorageStore and then push the store's folder,
 * drive name and limit index into the storage monitor. The location dialog keeps the typed folder
 * in a line edit. Browse maps a chosen folder to a drive, possibly adding and storing a drive
 * letter, and fills the edit; OK checks the text, applies it and only then accepts. The group
 * remembers the loaded choice, so lists with nothing selected hand back the stored values.
 */
#include "manager/ui/storage_dialogs.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

#include "common/drive_settings.h"

namespace vtl::manager::ui {
namespace {

QString text(const TextLookup& texts, const Text& which) {
    return QString::fromStdString(texts.text(which));
}

// The monitor follows the root, drive and threshold the dialogs stored.
void tellMonitor(StorageDialogServices& services) {
    // Without a monitor nothing is told; the rest of the monitor's config is kept as it was and
    // only three fields are replaced.
    if (!services.monitor) return;
    StorageConfig config = services.monitor->config();
    config.saveFolder = services.store.saveFolder;
    config.driveName = services.store.nodeSettings.driveName;
    config.thresholdIndex = services.store.nodeSettings.storageLimit;
    // The drive map, which browsing may have grown by a letter, is handed over before the new
    // config.
    services.monitor->setDriveMap(services.drives);
    services.monitor->setConfig(config);
}

}  // namespace

QString StorageDialogServices::chosenFolder(QWidget* parent, const QString& title) const {
    // A test's replacement wins; otherwise the system chooser is used, which gives an empty string
    // when cancelled.
    if (chooseFolder) return chooseFolder(parent, title);
    return QFileDialog::getExistingDirectory(parent, title);
}

void StorageDialogServices::tell(QWidget* parent, const QString& what) const {
    if (message) return message(parent, what);
    QMessageBox::warning(parent, text(texts, texts::kStorageCaption), what);
}

ChangeStorageLocationDialog::ChangeStorageLocationDialog(StorageDialogServices& services,
                                                         QWidget* parent)
    : QDialog(parent),
      services_(services),
      edit_(new QLineEdit(this)),
      example_(new QLabel(this)),
      browse_(new QPushButton("Browse", this)),
      ok_(new QPushButton(text(services.texts, {501, "OK"}), this)) {
    const TextLookup& texts = services.texts;
    setWindowTitle(text(texts, texts::kChangeStorageLocation));

    const QString stored = QString::fromStdString(services.store.saveFolder);
    // Until the operator types, the example is the stored root joined to a fixed sample path;
    // every edit after that rebuilds it through exampleRecordingPath.
    example_->setText(stored + "\\2005\\12\\06\\_FILENAME_.avi");
    example_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    edit_->setText(stored);
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        example_->setText(QString::fromStdString(exampleRecordingPath(typed.toStdString())));
    });

    auto* cancel = new QPushButton(text(texts, {502, "Cancel"}), this);
    // As the default button, OK is also what Return in the edit triggers.
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &ChangeStorageLocationDialog::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(browse_, &QPushButton::clicked, this, &ChangeStorageLocationDialog::browse);

    auto* form = new QFormLayout;
    form->addRow(text(texts, texts::kCurrentSaveFolder), example_);
    auto* field = new QHBoxLayout;
    field->addWidget(edit_, 1);
    field->addWidget(browse_);
    form->addRow(text(texts, texts::kEnterNewSaveFolder), field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(460);
}

void ChangeStorageLocationDialog::browse() {
    const QString folder = services_.chosenFolder(this, kChooserTitle);
    // An empty result means the chooser was cancelled, and the edit stays as it was.
    if (folder.isEmpty()) return;
    auto chosen = services_.drives.mapChosenFolder(folder.toStdString());
    // When the folder has no mapping, the operator is told and nothing changes.
    if (!chosen) {
        services_.tell(this, text(services_.texts, texts::kNotAvailableDisk));
        return;
    }
    if (chosen->addedLetter) {
        const os::DriveMap::Drive* added = services_.drives.drive(*chosen->addedLetter);
        // A letter added for the folder is written to the settings file; if the map cannot give
        // that drive back, EINVAL is reported instead.
        const int error = added ? common::storeDriveLetter(services_.store.settingsFile,
                                                           *chosen->addedLetter, added->folder)
                                : EINVAL;
        if (error != 0) {
            services_.tell(this,
                           QString("Failed to update the request...\r\n") + std::strerror(error));
            return;
        }
    }
    // Setting the text fires textChanged, so the example follows; nothing is stored until OK.
    edit_->setText(QString::fromStdString(chosen->stored));
}

void ChangeStorageLocationDialog::confirm() {
    const std::string typed = edit_->text().toStdString();
    const FolderTextError error = checkFolderText(typed, services_.drives);
    if (error != FolderTextError::None) {
        services_.tell(this, QString::fromStdString(folderTextMessage(error, services_.texts)));
        // Focus goes back to the edit and the dialog stays open for another try.
        edit_->setFocus();
        return;
    }
    if (const int failed = applyStorageLocation(services_.store, typed); failed != 0) {
        services_.tell(this,
                       QString("Failed to update the request...\r\n") + std::strerror(failed));
        return;
    }
    // The monitor hears of the new root only after it was applied without error.
    tellMonitor(services_);
    accept();
}

bool changeStorageLocation(QWidget* parent, StorageDialogServices& services, bool anyRecording) {
    if (anyRecording) {
        // While anything records, the dialog is not even opened and false is returned.
        services.tell(parent, text(services.texts, texts::kStopRecordingFirst));
        return false;
    }
    ChangeStorageLocationDialog dialog(services, parent);
    return dialog.exec() == QDialog::Accepted;
}

RecordStorageGroup::RecordStorageGroup(const TextLookup& texts, QWidget* parent)
    : QGroupBox(text(texts, texts::kRecordStorage), parent),
      interval_(new QComboBox(this)),
      deletion_(new QComboBox(this)),
      diskFull_(new QComboBox(this)) {
    // The interval and deletion items go through the text lookup, while the disk-full items are
    // shown as their UTF-8 text.
    for (const Text& item : kTimeIntervalItems)
        interval_->addItem(text(texts, item));
    for (const Text& item : kDeletionUnitItems)
        deletion_->addItem(text(texts, item));
    for (std::string_view item : kDiskFullItems)
        diskFull_->addItem(QString::fromUtf8(item.data(), qsizetype(item.size())));
    auto* form = new QFormLayout(this);
    form->addRow(text(texts, texts::kTimeInterval), interval_);
    form->addRow(text(texts, texts::kDeletionUnit), deletion_);
    form->addRow(text(texts, texts::kDiskFullList), diskFull_);
}

void RecordStorageGroup::setChoice(const RecordStorageChoice& choice) {
    // The loaded choice is kept so choice() can return indexes the lists could not show. For
    // example, a stored interval of 9 with five items selects nothing and comes back as 9.
    loaded_ = choice;
    // A stored index out of range selects nothing rather than a wrong item,
    // and is kept as it was unless the operator picks one.
    interval_->setCurrentIndex(choice.timerInterval < interval_->count() ? choice.timerInterval
                                                                         : -1);
    deletion_->setCurrentIndex(choice.deleteUnit < deletion_->count() ? choice.deleteUnit : -1);
    diskFull_->setCurrentIndex(choice.storageLimit < diskFull_->count() ? choice.storageLimit : -1);
}

RecordStorageChoice RecordStorageGroup::choice() const {
    // Only lists with a selection overwrite the loaded values; -1 means none.
    RecordStorageChoice choice = loaded_;
    if (interval_->currentIndex() >= 0) choice.timerInterval = interval_->currentIndex();
    if (deletion_->currentIndex() >= 0) choice.deleteUnit = deletion_->currentIndex();
    if (diskFull_->currentIndex() >= 0) choice.storageLimit = diskFull_->currentIndex();
    return choice;
}

int storeRecordStorage(const RecordStorageGroup& group, StorageDialogServices& services) {
    const int error = applyRecordStorage(services.store, group.choice());
    // The monitor is told even when the store reported an error, and the error is returned as it
    // came.
    tellMonitor(services);
    return error;
}

}  // namespace vtl::manager::ui
