// The page framework: binding to an object, the frame's buttons, held
// buttons that always end their action, and masked password fields.

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "platform/qt/page_base.h"
#include "platform/qt/property_frame.h"

namespace vtl::qt {
namespace {

using com::Guid;
using com::operator""_guid;

class IKnob : public com::Unknown {
  public:
    static constexpr Guid kIid = "{7E570000-0000-4000-8000-000000000001}"_guid;
    virtual com::Result SetLevel(int32_t level) = 0;
    virtual com::Result GetLevel(int32_t* level) = 0;
};

// Records every SetLevel value in `sets` so tests can check exactly which calls reached it. With
// `refuse` set, the level is still stored but the call reports E_INVALIDARG.
class Knob final : public com::ComObject<IKnob> {
  public:
    com::Result SetLevel(int32_t level) override {
        sets.push_back(level);
        level_ = level;
        return refuse ? com::E_INVALIDARG : com::S_OK;
    }
    com::Result GetLevel(int32_t* level) override {
        *level = level_;
        return com::S_OK;
    }
    std::vector<int32_t> sets;
    bool refuse = false;

  private:
    // The page's spin box must show this starting level once it is built.
    int32_t level_ = 5;
};

// Offers only the base interface, so a page asking it for IKnob is refused.
class Unrelated final : public com::ComObject<com::Unknown> {};

// The spin box marks the page dirty, and applying sends its value to the knob. The nudge button
// sends 100 on press and -1 on release, the pair the tests look for. `closings` counts the base
// class's close calls.
class KnobPage final : public InterfacePage<IKnob> {
  public:
    KnobPage() : InterfacePage("Knob Property") {}
    QSpinBox* level = nullptr;
    HoldButton* nudge = nullptr;
    int closings = 0;

  private:
    QWidget* build(QWidget* parent) override {
        auto* w = new QWidget(parent);
        auto* layout = new QVBoxLayout(w);
        level = new QSpinBox(w);
        int32_t now = 0;
        object<IKnob>()->GetLevel(&now);
        level->setValue(now);
        // The connect comes after setValue, so the starting value does not mark the page dirty.
        QObject::connect(level, &QSpinBox::valueChanged, w, [this] { setDirty(true); });
        nudge = new HoldButton(HoldButton::Picture::Plus, "+", w);
        nudge->onPress([this] { object<IKnob>()->SetLevel(100); });
        nudge->onRelease([this] { object<IKnob>()->SetLevel(-1); });
        layout->addWidget(level);
        layout->addWidget(nudge);
        return w;
    }
    // The knob's result is passed through, so a refusing knob makes Apply and applyAll fail.
    com::Result applyChanges() override { return object<IKnob>()->SetLevel(level->value()); }
    void closing() override { ++closings; }
};

// Members are destroyed in reverse order, so the frame's destructor deactivates the page while the
// page and the knob still exist.
struct PropertyFrameTest : ::testing::Test {
    com::ComPtr<Knob> knob = com::makeObject<Knob>();
    com::ComPtr<KnobPage> page = com::makeObject<KnobPage>();
    PropertyFrame frame{"Properties"};

    // ASSERT_TRUE in a void helper returns only from open, not from the test that called it.
    void open() {
        std::string error;
        ASSERT_TRUE(frame.addPage(knob.get(), com::ComPtr<PropertyPage>(page.get()), &error))
            << error;
        frame.show();
    }
};

// The page refuses the object both directly and through the frame. The frame then holds no page,
// and the unbound page cannot be activated.
TEST_F(PropertyFrameTest, AnObjectWithoutThePagesInterfaceIsRefused) {
    auto other = com::makeObject<Unrelated>();
    EXPECT_EQ(page->SetObject(other.get()), com::E_NOINTERFACE);
    std::string error;
    EXPECT_FALSE(frame.addPage(other.get(), com::ComPtr<PropertyPage>(page.get()), &error));
    EXPECT_EQ(frame.pageCount(), 0);
    QWidget* widget = nullptr;
    EXPECT_EQ(page->Activate(nullptr, &widget), com::E_UNEXPECTED);
}

TEST_F(PropertyFrameTest, ApplyIsEnabledWhileAPageHoldsAChangeAndCallsOnlyThen) {
    open();
    ASSERT_EQ(frame.titles(), std::vector<std::string>{"Knob Property"});
    EXPECT_EQ(page->level->value(), 5);
    EXPECT_FALSE(frame.applyButton()->isEnabled());
    page->level->setValue(7);
    EXPECT_TRUE(frame.applyButton()->isEnabled());
    // One click sends exactly one SetLevel(7). The applyAll after it finds the page clean and
    // sends nothing more.
    QTest::mouseClick(frame.applyButton(), Qt::LeftButton);
    EXPECT_EQ(knob->sets, std::vector<int32_t>{7});
    EXPECT_FALSE(frame.applyButton()->isEnabled());
    EXPECT_TRUE(frame.applyAll());
    EXPECT_EQ(knob->sets.size(), 1u) << "a clean page applies nothing";
}

TEST_F(PropertyFrameTest, ARefusedApplyKeepsThePageDirty) {
    open();
    knob->refuse = true;
    page->level->setValue(9);
    EXPECT_FALSE(frame.applyAll());
    EXPECT_TRUE(page->IsDirty());
    EXPECT_TRUE(frame.applyButton()->isEnabled());
}

// reject closes without applying but still deactivates the page. accept, on a second frame, goes
// through done(Accepted), so 6 reaches the knob before the page is let go.
TEST_F(PropertyFrameTest, OkAppliesCancelDoesNotAndBothLetThePageGo) {
    open();
    page->level->setValue(8);
    frame.reject();
    EXPECT_TRUE(knob->sets.empty());
    EXPECT_EQ(page->closings, 1);
    EXPECT_EQ(frame.pageCount(), 0);

    PropertyFrame second("Properties");
    auto again = com::makeObject<KnobPage>();
    std::string error;
    ASSERT_TRUE(second.addPage(knob.get(), com::ComPtr<PropertyPage>(again.get()), &error));
    again->level->setValue(6);
    second.accept();
    EXPECT_EQ(knob->sets, std::vector<int32_t>{6});
}

// Each case presses the button, ends the press a different way, and expects exactly press then
// release. The real mouse release that follows must add no second release.
TEST_F(PropertyFrameTest, AHeldButtonAlwaysEndsItsAction) {
    open();
    struct Case {
        const char* how;
        std::function<void(HoldButton*)> end;
    } cases[] = {
        {"released", [](HoldButton* b) { QTest::mouseRelease(b, Qt::LeftButton); }},
        {"pointer left",
         [](HoldButton* b) {
             // A point outside the button, with the left button still reported as held.
             QMouseEvent move(QEvent::MouseMove, QPointF(-50, -50),
                              b->mapToGlobal(QPointF(-50, -50)), Qt::NoButton, Qt::LeftButton,
                              Qt::NoModifier);
             QApplication::sendEvent(b, &move);
         }},
        {"focus lost",
         [](HoldButton* b) {
             QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
             QApplication::sendEvent(b, &out);
         }},
    };
    for (const Case& c : cases) {
        knob->sets.clear();
        QTest::mousePress(page->nudge, Qt::LeftButton);
        ASSERT_TRUE(page->nudge->held()) << c.how;
        c.end(page->nudge);
        EXPECT_EQ(knob->sets, (std::vector<int32_t>{100, -1})) << c.how;
        EXPECT_FALSE(page->nudge->held()) << c.how;
        QTest::mouseRelease(page->nudge, Qt::LeftButton);
        EXPECT_EQ(knob->sets.size(), 2u) << c.how << ": one stop only";
    }
    knob->sets.clear();
    QTest::mousePress(page->nudge, Qt::LeftButton);
    // Closing the dialog deactivates the page, and that has to end the press still under way.
    frame.reject();
    EXPECT_EQ(knob->sets, (std::vector<int32_t>{100, -1})) << "page closed while held";
}

TEST(PasswordEditTest, IsMaskedLimitedAndKeepsItsTextIn) {
    PasswordEdit edit(44);
    EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit.maxLength(), 44);
    EXPECT_FALSE(edit.dragEnabled());
    // Fifty characters against a limit of 44 leave 44.
    edit.setSecret(std::string(50, 'x'));
    EXPECT_EQ(edit.secret().size(), 44u);
    QApplication::clipboard()->setText("before");
    edit.selectAll();
    edit.copy();
    // Neither copy() nor Ctrl+C may replace the clipboard's "before".
    QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    edit.wipeText();
    EXPECT_TRUE(edit.text().isEmpty());
}

// Ticking the box puts "guest" in both fields and disables them. Clearing it empties and
// re-enables them, with each change counted as one edit. Loading "guest" ticks the box without
// counting an edit.
TEST(LoginFieldsTest, TheGuestBoxCycle) {
    QWidget parent;
    LoginFields login(&parent, 7, 44);
    int edits = 0;
    login.onEdit([&] { ++edits; });
    login.load("admin", "secret");
    EXPECT_FALSE(login.guest()->isChecked());
    EXPECT_TRUE(login.user()->isEnabled());
    EXPECT_FALSE(login.changed());
    EXPECT_EQ(edits, 0);

    login.guest()->setChecked(true);
    EXPECT_EQ(login.userText(), "guest");
    EXPECT_EQ(login.passwordText(), "guest");
    EXPECT_FALSE(login.user()->isEnabled());
    EXPECT_FALSE(login.password()->isEnabled());
    EXPECT_TRUE(login.changed());
    login.guest()->setChecked(false);
    EXPECT_EQ(login.userText(), "");
    EXPECT_TRUE(login.password()->isEnabled());
    EXPECT_EQ(edits, 2);

    login.load("guest", "guest");
    EXPECT_TRUE(login.guest()->isChecked());
    EXPECT_FALSE(login.password()->isEnabled());
    EXPECT_EQ(edits, 2) << "loading is no edit";
}

}  // namespace
}  // namespace vtl::qt

// The QApplication must exist before any test creates a widget.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
