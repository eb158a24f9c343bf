#pragma once
// The viewer's main window: drive list, free space, calendar, the three
// filters and the tree of the chosen day's recordings on the left; the area
// the player fills on the right.
//
// Listing runs on the UI thread in slices from a zero timer, never by
// pumping events inside a loop; a generation number drops a listing a newer
// choice replaced. Index rebuilds run on the rebuild job's thread behind a
// modal progress window.

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/os/drive_map.h"
#include "viewer/core/index_rebuild.h"
#include "viewer/core/recording_browser.h"
#include "viewer/core/viewer_settings.h"
#include "viewer/core/viewer_texts.h"
#include "viewer/ui/calendar_ctrl.h"

namespace vtl::viewer {

// "Please wait": Escape only changes the text, Enter does nothing; the
// owner closes it.
class RebuildDialog : public QDialog {
    Q_OBJECT
  public:
    RebuildDialog(ViewerTexts& texts, QWidget* parent);
    void setPercent(int percent);
    // Closes it once the rebuild has ended; nothing else can.
    void finish();
    QLabel* label() const { return label_; }
    QProgressBar* bar() const { return bar_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override {}

  private:
    ViewerTexts& texts_;
    bool finished_ = false;
    QLabel* label_;
    QProgressBar* bar_;
};

class BrowserWindow : public QWidget {
    Q_OBJECT
  public:
    struct Options {
        std::filesystem::path settingsFile;
        os::DriveMap drives;
        ViewerSettings settings;
        // Asks the deletion question; the default shows the warning box.
        std::function<bool(QWidget* parent)> confirmDelete;
        size_t sliceSize = 200;  // files handled per slice of a listing
    };

    BrowserWindow(Options options, ViewerTexts& texts, QWidget* parent = nullptr);
    ~BrowserWindow() override;

    CalendarCtrl* calendar() const { return calendar_; }
    QTreeWidget* tree() const { return tree_; }
    QComboBox* driveList() const { return drives_; }
    QComboBox* hostFilter() const { return hosts_; }
    QComboBox* channelFilter() const { return channels_; }
    QComboBox* timeFilter() const { return times_; }
    QLabel* freeSpace() const { return free_; }
    QWidget* playerArea() const { return player_; }
    RebuildDialog* rebuildDialog() const { return rebuildDialog_; }
    const RecordingBrowser& browser() const { return browser_; }
    bool busy() const { return listing_.has_value() || rebuildJob_ != nullptr; }

    // The recording file of a tree item; empty for node and channel items.
    std::filesystem::path resolveItem(QTreeWidgetItem* item) const;
    // Asks, then deletes the item's recording and prunes emptied parents.
    void deleteItem(QTreeWidgetItem* item);
    // False (and the previous drive kept) when the drive's folder is missing.
    bool selectDrive(char letter);

  signals:
    void listingFinished();
    void rebuildFinished();
    // A recording item was double-clicked: the player's part.
    void playRequested(const QString& path);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void fillDrives();
    void showFreeSpace(char letter);
    void onDateChanged(int year, int month, int day);
    void onFilterChanged();
    void startListing(bool resetFilters);
    void continueListing();
    void insert(const ListedRecording& recording);
    void startRebuild();
    void onRebuildProgress();
    void showMenu(const QPoint& at);
    void exportItem(QTreeWidgetItem* item);

    Options options_;
    ViewerTexts& texts_;
    RecordingBrowser browser_;
    char drive_ = 'C';
    std::optional<CalendarDate> shownMonth_;
    CalendarDate day_{};

    QComboBox* drives_;
    QLabel* free_;
    CalendarCtrl* calendar_;
    QComboBox* hosts_;
    QComboBox* channels_;
    QComboBox* times_;
    QTreeWidget* tree_;
    QWidget* player_;
    RebuildDialog* rebuildDialog_ = nullptr;

    uint64_t generation_ = 0;
    std::optional<DayListing> listing_;
    QTimer sliceTimer_;
    bool fillingFilters_ = false;
    std::vector<std::filesystem::path> toRebuild_;
    std::unique_ptr<IndexRebuildJob> rebuildJob_;
};

}  // namespace vtl::viewer
