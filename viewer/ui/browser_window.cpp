/*
 * Shows a day's recordings of the chosen drive as a tree and handles their index rebuild, deletion
 * and export. BrowserWindow holds the drive list, free space, calendar, three filters and the tree
 * on the left, with a black player area on the right. A date, drive or filter change starts a
 * listing from browser_, and a zero-interval timer advances it one slice per event-loop turn. A
 * generation number discards listings that a newer start replaced. Recordings needing an index go
 * to an IndexRebuildJob behind a dialog that cannot be closed, and export runs exportRange on its
 * own thread behind a modal progress dialog.
 */
#include "viewer/ui/browser_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QVBoxLayout>

#include <atomic>
#include <thread>

#include "formats/avi/index_writer.h"
#include "viewer/core/exporter.h"

namespace vtl::viewer {
namespace fs = std::filesystem;
namespace {

// Leaf items keep the recording's path under this role, beside the label shown.
constexpr int kPathRole = Qt::UserRole + 1;
// Each host node gets this many channel items, and the channel filter offers as many entries after
// "All".
constexpr int kChannelItems = 4;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// No is the default button, so Enter declines; only Yes returns true.
bool askDelete(ViewerTexts& texts, QWidget* parent) {
    return QMessageBox::warning(
               parent, qs(texts.text(texts::kWarning)), qs(texts.text(texts::kDeleteQuestion)),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// Converted field by field with no time zone; fromQt drops milliseconds, so a round trip keeps
// whole seconds.
QDateTime toQt(const common::RecordingTime& t) {
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
}

common::RecordingTime fromQt(const QDateTime& t) {
    return {t.date().year(), t.date().month(),  t.date().day(),
            t.time().hour(), t.time().minute(), t.time().second()};
}

}  // namespace

// Frameless and modal, so the browser cannot be used during a rebuild; the bar runs from 0 to 100
// percent.
RebuildDialog::RebuildDialog(ViewerTexts& texts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), texts_(texts) {
    setObjectName("RebuildDialog");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(qs(texts_.text(texts::kPleaseWait)), this);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    layout->addWidget(label_);
    layout->addWidget(bar_);
}

void RebuildDialog::setPercent(int percent) {
    bar_->setValue(percent);
}

// finished_ is set before done, so closeEvent stops refusing from here on.
void RebuildDialog::finish() {
    finished_ = true;
    done(QDialog::Accepted);
}

// Until finish, every close request, from the user or the system, is ignored.
void RebuildDialog::closeEvent(QCloseEvent* event) {
    if (!finished_) event->ignore();
}

// Every key is accepted and QDialog's own handling is never called, so Escape cannot reject the
// dialog.
void RebuildDialog::keyPressEvent(QKeyEvent* event) {
    // The rebuild cannot be stopped: Escape says so, Enter does nothing.
    if (event->key() == Qt::Key_Escape) label_->setText(qs(texts_.text(texts::kCannotQuit)));
    event->accept();
}

BrowserWindow::BrowserWindow(Options options, ViewerTexts& texts, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), options_(std::move(options)), texts_(texts) {
    setObjectName("VantrelViewer");
    setWindowTitle("VantrelViewer");
    resize(1024, 768);
    // A caller-supplied confirmDelete is kept; without one, deleting asks the user with the
    // translated warning.
    if (!options_.confirmDelete) {
        options_.confirmDelete = [this](QWidget* parent) { return askDelete(texts_, parent); };
    }
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    drives_ = new QComboBox(this);
    free_ = new QLabel(this);
    calendar_ = new CalendarCtrl(this);
    calendar_->setFixedHeight(200);
    hosts_ = new QComboBox(this);
    channels_ = new QComboBox(this);
    times_ = new QComboBox(this);
    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    for (auto* w : std::initializer_list<QWidget*>{drives_, free_, calendar_, hosts_, channels_,
                                                   times_, tree_}) {
        left->addWidget(w);
    }
    auto* leftPanel = new QWidget(this);
    leftPanel->setLayout(left);
    leftPanel->setFixedWidth(260);
    layout->addWidget(leftPanel);
    // The player's four screens go here.
    player_ = new QWidget(this);
    player_->setObjectName("PlayerArea");
    player_->setAutoFillBackground(true);
    QPalette black = player_->palette();
    black.setColor(QPalette::Window, Qt::black);
    player_->setPalette(black);
    layout->addWidget(player_, 1);

    // A zero interval fires on each idle turn of the event loop, so listing slices run between UI
    // events.
    sliceTimer_.setInterval(0);
    connect(&sliceTimer_, &QTimer::timeout, this, &BrowserWindow::continueListing);
    connect(calendar_, &CalendarCtrl::dateChanged, this, &BrowserWindow::onDateChanged);
    connect(hosts_, &QComboBox::currentIndexChanged, this, &BrowserWindow::onFilterChanged);
    connect(channels_, &QComboBox::currentIndexChanged, this, &BrowserWindow::onFilterChanged);
    connect(times_, &QComboBox::currentIndexChanged, this, &BrowserWindow::onFilterChanged);
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, &BrowserWindow::showMenu);
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        const fs::path path = resolveItem(item);
        if (!path.empty()) emit playRequested(QString::fromStdString(path.string()));
    });
    // activated comes only from the user. When selectDrive refuses the letter, the list goes back
    // to the current drive.
    connect(drives_, &QComboBox::activated, this, [this](int index) {
        const QVariant letter = drives_->itemData(index);
        if (letter.isValid() && !selectDrive(char(letter.toInt()))) {
            drives_->setCurrentIndex(drives_->findData(int(drive_)));
        }
    });

    // The guard keeps each first addItem's index change from reaching onFilterChanged before the
    // browser has a root.
    fillingFilters_ = true;
    hosts_->addItem(qs(texts_.text(texts::kAll)));
    channels_->addItem(qs(texts_.text(texts::kAll)));
    times_->addItem(qs(texts_.text(texts::kAll)));
    fillingFilters_ = false;

    // drive_ must be set before fillDrives, which selects it. The root must be set before setDate,
    // whose notification marks the month and lists the day through browser_.
    drive_ = options_.settings.drive().value_or('C');
    fillDrives();
    browser_.setRoot(browseRoot(drive_, options_.settings.folderPart), options_.drives);
    showFreeSpace(drive_);
    // Today: the notification lists it (in slices, from the event loop).
    calendar_->setDate(today());
}

// The timer stops first so no slice runs during destruction. The rebuild thread is cancelled and
// joined before its job is destroyed, and the drive is stored only when a settings file is given.
BrowserWindow::~BrowserWindow() {
    sliceTimer_.stop();
    if (rebuildJob_) {
        // What is left of a rebuild is done on the next listing.
        rebuildJob_->cancel();
        rebuildJob_->join();
    }
    if (!options_.settingsFile.empty()) storeStoragePath(options_.settingsFile, drive_);
}

// Each mapped drive is listed with its letter as item data. A current drive that is not mapped
// still gets an entry, labelled with kPathMissing, so the list can show it.
void BrowserWindow::fillDrives() {
    drives_->clear();
    for (const auto& [letter, drive] : options_.drives.drives()) {
        drives_->addItem(QString("%1:\\  %2").arg(QChar(letter), qs(drive.folder.string())),
                         int(letter));
    }
    int index = drives_->findData(int(drive_));
    if (index < 0) {
        drives_->addItem(QString("%1:\\  %2").arg(QChar(drive_), qs(std::string(kPathMissing))),
                         int(drive_));
        index = drives_->count() - 1;
    }
    drives_->setCurrentIndex(index);
}

// Free bytes are cut to whole megabytes first. Under 2048 MB they show as MB, otherwise as GB:
// 3221225472 bytes is 3072 MB, shown as 3.00 GB with the translated Free word. With no space known
// the label is cleared.
void BrowserWindow::showFreeSpace(char letter) {
    const auto space = options_.drives.space(letter);
    if (!space) {
        free_->clear();
        return;
    }
    const double mb = double(space->freeBytes / (1024 * 1024));
    const std::string word = texts_.text(texts::kFree);
    free_->setText(mb < 2048 ? QString::asprintf("%.3f MB %s", mb, word.c_str())
                             : QString::asprintf("%.2f GB %s", mb / 1024, word.c_str()));
}

// Refuses a letter that is not mapped or whose folder is not a directory, changing nothing; the
// error_code form keeps is_directory from throwing.
bool BrowserWindow::selectDrive(char letter) {
    const auto* drive = options_.drives.drive(letter);
    std::error_code error;
    if (!drive || !fs::is_directory(drive->folder, error)) return false;
    drive_ = letter;
    drives_->setCurrentIndex(drives_->findData(int(letter)));
    showFreeSpace(letter);
    browser_.setRoot(browseRoot(letter, options_.settings.folderPart), options_.drives);
    // Forgetting the shown month makes onDateChanged mark the month again from the new root before
    // it lists the current date.
    shownMonth_.reset();
    const CalendarDate d = calendar_->date();
    onDateChanged(d.year, d.month, d.day);
    return true;
}

void BrowserWindow::onDateChanged(int year, int month, int day) {
    day_ = {year, month, day};
    // Marks are fetched only when the year or month changes; every date change lists again with
    // the filters reset.
    if (!shownMonth_ || shownMonth_->year != year || shownMonth_->month != month) {
        shownMonth_ = CalendarDate{year, month, 1};
        calendar_->setMarks(browser_.markMonth(year, month));
    }
    startListing(true);
}

// Clearing and filling the lists emits index changes, so the guard makes those nested calls return
// at once.
void BrowserWindow::onFilterChanged() {
    if (fillingFilters_) return;
    fillingFilters_ = true;
    // "All" above empties the lists below it.
    const QString all = qs(texts_.text(texts::kAll));
    // Hosts are handled before channels: host "All" resets channels to "All", which in turn resets
    // times below. A chosen host whose channel list holds only "All" gets CH #1 to #4.
    if (hosts_->currentIndex() <= 0) {
        channels_->clear();
        channels_->addItem(all);
    } else if (channels_->count() == 1) {
        for (int c = 1; c <= kChannelItems; ++c)
            channels_->addItem(QString("CH #%1").arg(c));
    }
    if (channels_->currentIndex() <= 0) {
        times_->clear();
        times_->addItem(all);
    } else if (times_->count() == 1) {
        for (int s = 1; s <= kTimeSlots; ++s)
            times_->addItem(qs(timeSlotLabel(s)));
    }
    fillingFilters_ = false;
    // Filters stay as chosen; only a date or drive change resets them.
    startListing(false);
}

void BrowserWindow::startListing(bool resetFilters) {
    sliceTimer_.stop();
    // Bumping the generation makes any listing still held stale, so continueListing drops it
    // instead of mixing two listings in the tree.
    ++generation_;
    tree_->clear();
    toRebuild_.clear();
    if (resetFilters) {
        fillingFilters_ = true;
        const QString all = qs(texts_.text(texts::kAll));
        for (auto* list : {hosts_, channels_, times_}) {
            list->clear();
            list->addItem(all);
        }
        fillingFilters_ = false;
    }
    DayFilters filters;
    if (hosts_->currentIndex() > 0) filters.host = hosts_->currentText().toStdString();
    // Index 0 is "All" and means no filter; max also maps an empty list's -1 to 0.
    filters.channel = std::max(0, channels_->currentIndex());
    filters.slot = std::max(0, times_->currentIndex());
    listing_ = browser_.listDay(day_, filters, generation_);
    sliceTimer_.start();
}

void BrowserWindow::continueListing() {
    // With no listing, or one from an older start, the timer stops.
    if (!listing_ || listing_->generation() != generation_) {
        sliceTimer_.stop();
        listing_.reset();
        return;
    }
    const bool more = listing_->step(options_.sliceSize);
    fillingFilters_ = true;
    // Hosts found so far join the host list under the guard, so adding them does not restart the
    // listing.
    for (const auto& host : listing_->hosts()) {
        if (hosts_->findText(qs(host)) < 0) hosts_->addItem(qs(host));
    }
    fillingFilters_ = false;
    for (const auto& recording : listing_->takeListed()) {
        insert(recording);
        // Recordings flagged for an index rebuild are gathered and rebuilt together once the whole
        // day is listed.
        if (recording.rebuildIndex) toRebuild_.push_back(recording.path);
    }
    if (more) return;
    sliceTimer_.stop();
    listing_.reset();
    // After the last slice the first host is selected, listeners are told, and a rebuild starts if
    // any recording was gathered.
    if (auto* first = tree_->topLevelItem(0)) tree_->setCurrentItem(first);
    emit listingFinished();
    if (!toRebuild_.empty()) startRebuild();
}

// Finds the host node by its text, creating it with channel items 1 to 4. It then adds the
// recording under the channel item whose label matches, and adds nothing when none matches.
void BrowserWindow::insert(const ListedRecording& recording) {
    const QString address = qs(recording.record.address);
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < tree_->topLevelItemCount() && !node; ++i) {
        if (tree_->topLevelItem(i)->text(0) == address) node = tree_->topLevelItem(i);
    }
    if (!node) {
        node = new QTreeWidgetItem(tree_, {address});
        for (int c = 1; c <= kChannelItems; ++c) {
            new QTreeWidgetItem(node, {qs(channelLabel(c))});
        }
    }
    const QString channel = qs(channelLabel(recording.record.channel));
    for (int i = 0; i < node->childCount(); ++i) {
        if (node->child(i)->text(0) != channel) continue;
        auto* item = new QTreeWidgetItem(node->child(i), {qs(recording.record.label())});
        item->setData(0, kPathRole, QString::fromStdString(recording.path.string()));
        return;
    }
}

// Only a third-level item (a recording under a channel under a host) resolves; hosts, channels and
// null give an empty path.
fs::path BrowserWindow::resolveItem(QTreeWidgetItem* item) const {
    if (!item || !item->parent() || !item->parent()->parent()) return {};
    TreeItemRef ref{item->parent()->parent()->text(0).toStdString(),
                    item->parent()->text(0).toStdString(), item->text(0).toStdString(),
                    item->data(0, kPathRole).toString().toStdString()};
    return browser_.resolveItem(ref, day_);
}

// The file is deleted only after confirmation, and the tree changes only when the browser reports
// Deleted.
void BrowserWindow::deleteItem(QTreeWidgetItem* item) {
    const fs::path path = resolveItem(item);
    if (path.empty()) return;
    if (!options_.confirmDelete(this)) return;
    if (browser_.deleteRecording(path) != DeleteStatus::Deleted) return;
    // Remove the item, then every parent it leaves empty.
    while (item) {
        QTreeWidgetItem* parent = item->parent();
        delete item;
        // An emptied parent is removed in turn. Deleting the last recording of CH #1 removes that
        // channel item, but the host stays while its other channel items remain.
        item = parent && parent->childCount() == 0 ? parent : nullptr;
        if (item && !item->parent()) {
            // A node item keeps its channel items; it goes only with all of them.
            delete item;
            break;
        }
    }
}

void BrowserWindow::keyPressEvent(QKeyEvent* event) {
    // Delete acts on the tree's current item; every other key goes to QWidget.
    if (event->key() == Qt::Key_Delete) return deleteItem(tree_->currentItem());
    QWidget::keyPressEvent(event);
}

void BrowserWindow::showMenu(const QPoint& at) {
    QTreeWidgetItem* item = tree_->itemAt(at);
    // The menu appears only over a recording item; a dismissed menu returns null, which matches
    // neither action.
    if (resolveItem(item).empty()) return;
    QMenu menu(this);
    QAction* remove =
        menu.addAction(QString::asprintf("%s(&D)\t Del", texts_.text(texts::kDelete).c_str()));
    QAction* exported = menu.addAction(qs(texts_.text(texts::kExport)));
    QAction* chosen = menu.exec(tree_->viewport()->mapToGlobal(at));
    if (chosen == remove) deleteItem(item);
    if (chosen == exported) exportItem(item);
}

void BrowserWindow::startRebuild() {
    // The dialog deletes itself when closed, and rebuildDialog_ is dropped after each finish so it
    // is not touched again.
    rebuildDialog_ = new RebuildDialog(texts_, this);
    rebuildDialog_->setAttribute(Qt::WA_DeleteOnClose);
    rebuildDialog_->show();
    rebuildJob_ = std::make_unique<IndexRebuildJob>();
    // The callback runs on the job's thread and may outlive the window, so it holds a QPointer and
    // checks it again on the UI thread.
    QPointer<BrowserWindow> self(this);
    const bool started = rebuildJob_->start(std::move(toRebuild_), [self] {
        // Only a wake-up crosses here; the status is read on the UI thread.
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self) self->onRebuildProgress();
            },
            Qt::QueuedConnection);
    });
    // The moved-from list is cleared so it is surely empty for the next listing.
    toRebuild_.clear();
    // When the job cannot start, the dialog closes at once and no progress will arrive.
    if (!started) {
        rebuildJob_.reset();
        rebuildDialog_->finish();
        rebuildDialog_ = nullptr;
    }
}

void BrowserWindow::onRebuildProgress() {
    // Wake-ups queued before the job ended can still arrive; with no job they are ignored.
    if (!rebuildJob_) return;
    const auto status = rebuildJob_->status();
    if (rebuildDialog_) rebuildDialog_->setPercent(status.percent);
    if (!status.finished) return;
    // Joined before reset, so the thread has ended before its job is destroyed.
    rebuildJob_->join();
    rebuildJob_.reset();
    if (rebuildDialog_) rebuildDialog_->finish();
    rebuildDialog_ = nullptr;
    emit rebuildFinished();
}

// Only a name that parseBrowsedName accepts can be exported. The dialog starts with the
// recording's own start and end and a file in the home folder named after it, using "mp4" when
// exportFormatFor gives no format.
void BrowserWindow::exportItem(QTreeWidgetItem* item) {
    const fs::path path = resolveItem(item);
    auto record = parseBrowsedName(path.filename().string());
    if (!record) return;
    QDialog dialog(this);
    dialog.setWindowTitle(qs(texts_.text(texts::kExport)));
    auto* form = new QFormLayout(&dialog);
    auto* from = new QDateTimeEdit(toQt(record->name.start), &dialog);
    auto* to = new QDateTimeEdit(toQt(record->name.end), &dialog);
    for (auto* edit : {from, to})
        edit->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
    const auto format = exportFormatFor(path).value_or("mp4");
    auto* output = new QLineEdit(
        QDir::home().filePath(QString::fromStdString(path.stem().string() + "." + format)),
        &dialog);
    form->addRow(qs(texts_.text(texts::kExportFrom)), from);
    form->addRow(qs(texts_.text(texts::kExportTo)), to);
    form->addRow("", output);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Cancelling the dialog, or a browser without a real root, exports nothing.
    if (dialog.exec() != QDialog::Accepted || !browser_.realRoot()) return;

    ExportRequest request;
    request.root = *browser_.realRoot();
    request.channel = {record->name.address, record->name.port, record->name.channel};
    request.from = fromQt(from->dateTime());
    request.to = fromQt(to->dateTime());
    request.output = output->text().toStdString();

    // Created without a cancel button, then given one labelled Cancel; application modality blocks
    // other windows while the worker runs.
    QProgressDialog progress(qs(texts_.text(texts::kExporting)), QString(), 0, 100, this);
    progress.setCancelButtonText("Cancel");
    progress.setWindowModality(Qt::ApplicationModal);
    // The export's thread and the window share only these two values.
    std::atomic<int> percent{0};
    std::atomic<bool> cancel{false};
    ExportResult result;
    // The worker captures locals by reference, and they stay alive because this function joins it
    // before returning. The progress callback returns false, stopping the export, once cancel is
    // set.
    std::thread worker([&] {
        result = exportRange(request, [&](int p) {
            percent = p;
            QMetaObject::invokeMethod(
                &progress, [&progress, &percent] { progress.setValue(percent.load()); },
                Qt::QueuedConnection);
            return !cancel.load();
        });
        // The worker's last queued call ends exec, returning control here after the export.
        QMetaObject::invokeMethod(
            &progress, [&progress] { progress.done(0); }, Qt::QueuedConnection);
    });
    connect(&progress, &QProgressDialog::canceled, this, [&cancel] { cancel = true; });
    progress.exec();
    // Set again however exec ended, so the worker stops before the join. Posted calls that still
    // refer to progress and percent are then discarded before those go out of scope.
    cancel = true;
    worker.join();
    QCoreApplication::removePostedEvents(&progress);
    // A cancelled export is not reported as a failure.
    if (result.error != 0 && !result.cancelled) {
        QMessageBox::warning(this, qs(texts_.text(texts::kExport)),
                             qs(texts_.text(texts::kExportFailed) + ": " + result.message));
    }
}

}  // namespace vtl::viewer
