#pragma once
// The storage dialogs: "Change Storage Location" (opened from the "System
// Setting" dialog's button) and the "Record Storage" group of that dialog.
// Both store through manager/core/storage_location.h and tell the storage
// monitor what changed.

#include <QDialog>
#include <QGroupBox>

#include <functional>

#include "manager/core/storage_location.h"
#include "manager/core/storage_monitor.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vtl::manager::ui {

// What the storage dialogs work with. The two functions are the system's
// folder chooser and message box unless a test replaces them.
struct StorageDialogServices {
    StorageStore& store;
    os::DriveMap& drives;  // a letter added for a chosen folder joins it
    const TextLookup& texts;
    StorageMonitor* monitor = nullptr;
    std::function<QString(QWidget* parent, const QString& title)> chooseFolder;
    std::function<void(QWidget* parent, const QString& text)> message;

    QString chosenFolder(QWidget* parent, const QString& title) const;
    void tell(QWidget* parent, const QString& text) const;
};

class ChangeStorageLocationDialog : public QDialog {
    Q_OBJECT

  public:
    static constexpr const char* kChooserTitle = "Choose your folder";

    ChangeStorageLocationDialog(StorageDialogServices& services, QWidget* parent = nullptr);

    QLineEdit* folderEdit() const { return edit_; }
    QLabel* exampleLabel() const { return example_; }
    QPushButton* browseButton() const { return browse_; }
    QPushButton* okButton() const { return ok_; }

  private:
    void browse();
    void confirm();

    StorageDialogServices& services_;
    QLineEdit* edit_;
    QLabel* example_;
    QPushButton* browse_;
    QPushButton* ok_;
};

// The "Change Storage Location" button: refused while anything records,
// else the dialog. True when the root changed.
bool changeStorageLocation(QWidget* parent, StorageDialogServices& services, bool anyRecording);

class RecordStorageGroup : public QGroupBox {
    Q_OBJECT

  public:
    explicit RecordStorageGroup(const TextLookup& texts, QWidget* parent = nullptr);

    // Selects the stored indexes.
    void setChoice(const RecordStorageChoice& choice);
    RecordStorageChoice choice() const;

    QComboBox* intervalList() const { return interval_; }
    QComboBox* deletionList() const { return deletion_; }
    QComboBox* diskFullList() const { return diskFull_; }

  private:
    QComboBox* interval_;
    QComboBox* deletion_;
    QComboBox* diskFull_;
    RecordStorageChoice loaded_;
};

// OK of the "System Setting" dialog for this group: stores the choice (the
// space manager stopped and started again around it) and gives the monitor
// the new threshold. Returns 0 or the errno of the node file's save.
int storeRecordStorage(const RecordStorageGroup& group, StorageDialogServices& services);

}  // namespace vtl::manager::ui
