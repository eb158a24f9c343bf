#pragma once
// The manager's main window: control bar, video area with the 32 pane hosts,
// node tree with its buttons, time bar, information and status fields. The
// pane logic is the core's PanePool; this window hosts the 64 controls,
// draws what the pool asks for and turns clicks, drops and timers into its
// calls.

#include <QDialog>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "common/drive_settings.h"
#include "controls/common/screen_saver_guard.h"
#include "manager/core/node_file.h"
#include "manager/core/node_registry.h"
#include "manager/core/pane_pool.h"
#include "manager/core/settings.h"
#include "manager/core/texts.h"
#include "manager/recording/recording_manager.h"
#include "platform/qt/hosted_control.h"

class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;

namespace vtl::manager::ui {

class NodeTreeView;
class PaneFrame;

// The system settings: a dialog whose pages other parts add (storage,
// serial panel, password).
class SystemSettingsDialog final : public QDialog {
  public:
    explicit SystemSettingsDialog(QWidget* parent);
    // `apply` runs on OK, page by page in order; a page answering false
    // keeps the dialog open on that page.
    void addPage(QWidget* page, const QString& title, std::function<bool()> apply = {});
    int pageCount() const;

    void accept() override;

  private:
    QTabWidget* pages_;
    std::vector<std::pair<QWidget*, std::function<bool()>>> applies_;
};

struct MainWindowOptions {
    ManagerFiles files;
    int64_t display = 0;  // this instance's display (screen index + 1), 0 = primary
    bool audio = true;
    // Where the control classes are looked up (registered name or class id).
    std::string viewerClass = "ORVVIEWERCTRL.OrvViewerCtrlCtrl.1";
    std::string receiverClass = "OrvOCX.OrvOCXCtrl.1";
};

class MainWindow final : public QWidget,
                         private PaneHost,
                         private TimerService,
                         private RecordingHost {
    Q_OBJECT

  public:
    MainWindow(MainWindowOptions options, TextLookup& texts);
    ~MainWindow() override;

    // Checks that another part installs in front of closing the window,
    // "Run Playback", "System Setting" and bringing the node tree back;
    // false refuses the action.
    std::function<bool()> commandGate;
    // Where the system settings get their pages.
    std::function<void(SystemSettingsDialog&)> settingsPages;

    PanePool& pool() { return *pool_; }
    RecordingManager& recording() { return *recording_; }
    NodeRegistry& registry() { return *registry_; }
    const Settings& settings() const { return settings_; }
    const NodeFileSettings& nodeFileSettings() const { return screen_; }
    // What the storage dialogs change: the node file's storage keys, the
    // recording root and the node file's save.
    NodeFileSettings& nodeFileSettings() { return screen_; }
    std::string& recordingRoot() { return settings_.saveFolder; }
    int saveNodeFile() { return save(); }
    NodeList& nodes() { return nodes_; }
    NodeTreeView* tree() const { return tree_; }
    PaneFrame* paneFrame(int slot) const { return frames_[size_t(slot)]; }
    QPushButton* modeButton(int mode) const { return modeButtons_[size_t(mode - 1)]; }
    QLabel* timeBar() const { return timeBar_; }
    QMenu* lastPaneMenu() const { return paneMenu_; }
    // Opens the pane menu of `slot` as a right click does.
    void openPaneMenu(int slot, const QPoint& globalPos);
    // The rectangle of the selection frame, or an empty one.
    QRect selectionFrame() const;

    // Puts the selected split mode on screen (the split-mode buttons).
    void setMode(int mode);
    void enterFullScreen();
    void leaveFullScreen();
    // Saves the node file (screen state included); 0 or an errno.
    int save(SaveKind kind = SaveKind::Normal);

  signals:
    // The node dialog plugs in here: "Add" and "Reconf" (tree menu "Modify").
    void addNodeRequested();
    void modifyNodeRequested(int nodePosition);
    // The storage settings and other pages: opened after the command gate.
    void systemSettingsRequested();
    void playbackRequested();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The window's own menu: "About".
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    // PaneHost
    void placePane(int slot, const Rect& rect) override;
    void showPane(int slot, bool shown) override;
    void placeIndicator(int slot, const Rect& rect) override;
    void showSelectionFrame(std::optional<Rect> pane) override;
    void selectionChanged(int slot, int nodePosition, bool guest) override;
    void showPaneMessage(int slot, const Rect& area, const std::string& text) override;
    void refreshNode(int nodePosition) override;
    void messageBox(const std::string& text, const std::string& caption) override;
    // RecordingHost (refreshNode and messageBox are shared with PaneHost).
    void refreshCaption(int index) override;
    void audioSourceChanged(int index) override;
    void showDiskFullWindow(const std::string& text) override;
    void closeProgressWindow() override;
    // A recording command of a channel item or pane (32775, 32782, 32799).
    void channelRecordingCommand(int position, int channel, int command);
    // TimerService
    void start(int id, int periodMs) override;
    void stop(int id) override;
    void post(int id) override;

    void buildControlBar();
    void buildSidePanel();
    void createControls();
    bool passGate() const { return !commandGate || commandGate(); }
    void openWebView(int slot);
    void cameraControlPressed();
    void openSystemSettings();
    int positionOfSlot(int slot) const;
    QString text(const Text& t) const;
    QRect screenRect() const;
    void centre();
    // The displays changed: centre again and lay out on the next turn.
    void displaysChanged();

    MainWindowOptions options_;
    TextLookup& texts_;
    Settings settings_;
    NodeFileSettings screen_;
    NodeList nodes_;
    NodeFile nodeFile_;
    std::unique_ptr<NodeRegistry> registry_;
    std::array<std::unique_ptr<qt::HostedControl>, kPoolSize> controls_;
    std::unique_ptr<PanePool> pool_;
    std::unique_ptr<RecordingManager> recording_;
    QPushButton* recordButton_ = nullptr;
    std::array<PaneFrame*, 2 * kPositions> frames_{};
    std::array<QWidget*, kPositions> indicators_{};
    std::array<QWidget*, 4> frameBars_{};
    std::map<int, QTimer*> timers_;
    std::array<QPushButton*, 7> modeButtons_{};
    QList<QWidget*> chrome_;  // everything hidden in full screen
    NodeTreeView* tree_ = nullptr;
    QWidget* treeButtons_ = nullptr;
    QWidget* statusFields_ = nullptr;
    QLabel* timeBar_ = nullptr;
    QLabel* info_ = nullptr;
    QLabel* cameraPanel_ = nullptr;
    QMenu* paneMenu_ = nullptr;
    QRect normalGeometry_;
    bool closing_ = false;
    bool relayoutPending_ = false;
    // The desktop's screen saver stays off while the window is open.
    control::ScreenSaverGuard awake_;
};

}  // namespace vtl::manager::ui
