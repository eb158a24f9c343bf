#pragma once
// The node dialog: adds a camera node by hand or from a network search, or
// changes one. Every rule lives in NodeDialogLogic; this class mirrors its
// state into widgets and passes edits back.

#include <QDialog>

#include <functional>
#include <optional>

#include "manager/core/discovery_binding.h"
#include "manager/core/node_dialog_logic.h"
#include "manager/core/node_registry.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;

namespace vtl::manager::ui {

// What the dialog needs of its caller.
struct NodeDialogContext {
    const Settings& settings;
    const TextLookup& texts;
    DeviceDiscovery* discovery = nullptr;  // null: the search finds nothing
    bool audioHardware = true;
    NodeAudioSwitch* audio = nullptr;  // the controls showing a changed node
};

class NodeDialog : public QDialog {
    Q_OBJECT

  public:
    static constexpr QSize kManualSize{430, 200};
    static constexpr QSize kSearchSize{270, 260};

    // Adding a node.
    NodeDialog(const NodeDialogContext& context, QWidget* parent = nullptr);
    // Changing the node at `position`.
    NodeDialog(const NodeDialogContext& context, const NodeRecord& node, int position,
               QWidget* parent = nullptr);
    ~NodeDialog() override;

    // After exec() returned Accepted: the record filled from the dialog (the
    // new one when adding, the node's own changed when modifying).
    const NodeRecord& record() const { return record_; }
    const NodeDialogLogic& logic() const { return logic_; }

    // Message boxes go here; the default is a warning box.
    void setMessageSink(std::function<void(const QString&)> sink) { message_ = std::move(sink); }
    bool searchFaceShown() const;

  private:
    void build();
    void buildManualFace(QWidget* face);
    void buildSearchFace(QWidget* face);
    void showState();
    void showRows();
    void toggleFace();
    void refreshSearch();
    void remoteScan();
    void confirm();
    void say(const Text& text);
    void onAnswer(const LumoRecord& answer);
    QWidget* fieldWidget(NodeField field) const;

    NodeDialogContext context_;
    NodeDialogLogic logic_;
    NodeRecord record_;
    std::function<void(const QString&)> message_;
    bool registered_ = false;
    bool showing_ = false;  // showState() is writing into the widgets

    QStackedWidget* faces_ = nullptr;
    QPushButton* switchButton_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* address_ = nullptr;
    QSpinBox* port_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* guest_ = nullptr;
    QComboBox* serverType_ = nullptr;
    QComboBox* frameRate_ = nullptr;
    QRadioButton* tcp_ = nullptr;
    QRadioButton* udp_ = nullptr;
    QRadioButton* mjpeg_ = nullptr;
    QRadioButton* rgb24_ = nullptr;
    QSpinBox* micPort_ = nullptr;
    QSpinBox* speakerPort_ = nullptr;
    QSpinBox* channels_ = nullptr;
    QCheckBox* internalCodec_ = nullptr;
    QCheckBox* speaker_ = nullptr;
    QCheckBox* mic_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLineEdit* scanAddress_ = nullptr;
    QSpinBox* scanPort_ = nullptr;
};

// Entry points for the main window's "Add" and "Reconf" buttons and the
// tree menu: run the dialog and, on OK, add or change the node through the
// registry (which saves the node file). The caller rebuilds the tree.
std::optional<RegistryResult> addNodeWithDialog(QWidget* parent, const NodeDialogContext& context,
                                                NodeRegistry& registry);
std::optional<RegistryResult> modifyNodeWithDialog(QWidget* parent,
                                                   const NodeDialogContext& context,
                                                   NodeRegistry& registry, int position);

}  // namespace vtl::manager::ui
