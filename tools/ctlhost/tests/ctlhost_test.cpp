// The control host: its command line, a control driven by name with its
// events printed on the UI thread, and the program itself hosting two test
// controls offscreen with a screenshot ImageMagick reads.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>

#include "platform/com/registry.h"
#include "platform/qt/ui_thread.h"
#include "tools/ctlhost/control_cell.h"
#include "tools/ctlhost/host_options.h"

namespace vtl::ctlhost {
namespace {

using com::Variant;

// An unset variable reads as an empty string.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Runs a shell command and returns its standard output. When asked, it also stores the exit code,
// or -1 when the command did not exit normally; popen failure gives empty output.
std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    const int s = pclose(pipe);
    if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

TEST(HostOptions, LiteralsAndCallsParseAsAScriptWouldWriteThem) {
    struct Literal {
        const char* text;
        Variant value;
    };
    // "0123", "+5" and the too-large decimal all stay text, because only a canonical 32-bit number
    // counts as a number.
    const Literal literals[] = {
        {"1852", Variant(int32_t(1852))},
        {"-5", Variant(int32_t(-5))},
        {"0x0000FF", Variant(int32_t(255))},
        {"0123", Variant("0123")},
        {"+5", Variant("+5")},
        {"99999999999", Variant("99999999999")},
        {"true", Variant(true)},
        {"FALSE", Variant(false)},
        {"127.0.0.1", Variant("127.0.0.1")},
        {"\"a, \\\"b\\\"\"", Variant("a, \"b\"")},
        {"\"\"", Variant("")},
    };
    for (const auto& l : literals)
        EXPECT_EQ(parseLiteral(l.text), l.value) << l.text;

    struct Call {
        const char* text;
        bool ok;
        const char* name;
        std::vector<Variant> args;
    };
    // The failures cover, in order: no closing bracket, no name, an empty argument, an
    // unterminated quote, and a name with a hyphen.
    const Call calls[] = {
        {"Preview()", true, "Preview", {}},
        {" Capture( \"/tmp/a b.avi\" ) ", true, "Capture", {Variant("/tmp/a b.avi")}},
        {"PutAddress(\"127.0.0.1\", 1852, \"\")",
         true,
         "PutAddress",
         {Variant("127.0.0.1"), Variant(int32_t(1852)), Variant("")}},
        {"Ping(3", false, "", {}},
        {"(3)", false, "", {}},
        {"Ping(1,,2)", false, "", {}},
        {"Ping(\"open)", false, "", {}},
        {"Do-it()", false, "", {}},
    };
    for (const auto& c : calls) {
        std::string name;
        std::vector<Variant> args;
        ASSERT_EQ(parseCall(c.text, &name, &args), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(args, c.args) << c.text;
    }
    // Quotes and backslashes inside text are escaped in the log, matching parseLiteral.
    EXPECT_EQ(formatValue(Variant("say \"hi\"")), "\"say \\\"hi\\\"\"");
}

TEST(HostOptions, ActionsBeforeTheFirstControlGoToEveryCell) {
    std::string error;
    const auto options = parseOptions(
        {"--grid", "2x1", "--set", "IPAddress=127.0.0.1", "--control", "A", "--set", "Port=1",
         "--call", "Preview()", "--control", "{6B2C0007-0000-4000-8000-0000000000A1}", "--get",
         "Port", "--screenshot", "x.png", "--after", "0.5"},
        &error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->columns, 2);
    EXPECT_EQ(options->rows, 1);
    // Only the --set before the first --control is common; the later ones belong to their cells.
    ASSERT_EQ(options->common.size(), 1u);
    EXPECT_EQ(options->common[0].member, "IPAddress");
    ASSERT_EQ(options->cells.size(), 2u);
    ASSERT_EQ(options->cells[0].actions.size(), 2u);
    // "Port=1" yields an int32 argument, not the text "1".
    EXPECT_EQ(options->cells[0].actions[0].args, std::vector<Variant>{Variant(int32_t(1))});
    EXPECT_EQ(options->cells[0].actions[1].kind, ActionKind::Call);
    EXPECT_EQ(options->cells[1].actions[0].kind, ActionKind::Get);
    EXPECT_EQ(options->screenshotAfterS, 0.5);

    // Each entry fails for its own reason, in order: no x, a zero column count, an empty name, no
    // '=', no brackets, not a number, a negative time, a missing value, an unknown option, and two
    // controls in one cell.
    const std::vector<std::vector<std::string>> bad = {
        {"--grid", "2"},        {"--grid", "0x3"},
        {"--set", "=1"},        {"--set", "NoValue"},
        {"--call", "Preview"},  {"--after", "soon"},
        {"--quit-after", "-1"}, {"--control"},
        {"--bogus", "1"},       {"--grid", "1x1", "--control", "A", "--control", "B"},
    };
    for (const auto& args : bad)
        EXPECT_FALSE(parseOptions(args, &error))
            << args[0] << " " << (args.size() > 1 ? args[1] : "");
}

class ControlCellTest : public ::testing::Test {
  protected:
    // The test control module lives in its own folder, named by the environment, and is scanned
    // once for the suite.
    static void SetUpTestSuite() { com::Registry::instance().scan(env("CTLHOST_TEST_CONTROLS")); }

    // Pumps the UI thread until `count` lines were printed or 5 s passed.
    bool waitLines(size_t count) {
        QElapsedTimer timer;
        timer.start();
        while (lines_.size() < count && timer.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return lines_.size() >= count;
    }

    std::vector<std::string> lines_;
    ControlCell::Output output_ = [this](const std::string& line) {
        // Every line must arrive on the UI thread, including the events fired from the control's
        // worker.
        EXPECT_TRUE(qt::onUiThread()) << line;
        lines_.push_back(line);
    };
};

TEST_F(ControlCellTest, DrivesAControlByNameAndPrintsItsEventsOnTheUiThread) {
    QWidget parent;
    parent.setLayout(new QVBoxLayout);
    {
        ControlCell cell(3, output_);
        ASSERT_TRUE(cell.create("Colour Square"));
        QWidget* widget = cell.createWindow(&parent);
        ASSERT_TRUE(widget);
        EXPECT_EQ(widget->parentWidget(), &parent);

        auto action = [](ActionKind kind, const char* member, std::vector<Variant> args = {}) {
            return Action{kind, member, std::move(args), member};
        };
        // The lowercase "colour" still finds the property, and the log prints it as Colour with
        // the value 0x00FF00 = 65280.
        EXPECT_TRUE(cell.run(action(ActionKind::Set, "colour", {Variant(int32_t(0x00FF00))})));
        EXPECT_TRUE(cell.run(action(ActionKind::Get, "Colour")));
        EXPECT_TRUE(cell.run(action(ActionKind::Call, "Ping", {Variant(int32_t(2))})));
        EXPECT_FALSE(cell.run(action(ActionKind::Call, "Pong", {Variant(int32_t(2))})))
            << "events are not methods";
        EXPECT_FALSE(cell.run(action(ActionKind::Set, "Ping", {Variant(int32_t(1))})));
        // A call with the wrong number of arguments reaches the control and is logged with its
        // error.
        EXPECT_FALSE(cell.run(action(ActionKind::Call, "Ping", {})));
        // One created line, six action lines and two events make nine lines.
        ASSERT_TRUE(waitLines(9));
    }
    // Destroying the cell also removes the control's widget from the parent.
    EXPECT_TRUE(parent.findChildren<QWidget*>().empty()) << "the control's window went with it";
    const std::vector<std::string> expected = {
        "cell 3: created \"Colour Square\" {6B2C0007-0000-4000-8000-0000000000A1} from "
        "CtlHostTestControls",
        "cell 3: set Colour = 65280",
        "cell 3: get Colour = 0x00FF00",
        "cell 3: call Ping(2) = true",
        "cell 3: error: no method Pong",
        "cell 3: error: no property Ping",
        "cell 3: call Ping() -> error: " + com::resultText(com::DISP_E_BADPARAMCOUNT),
        "cell 3: event Pong(0, \"ping 0\")",
        "cell 3: event Pong(1, \"ping 1\")",
    };
    // Both events come last: they are printed only once waitLines pumps the UI thread.
    EXPECT_EQ(lines_, expected);
}

TEST_F(ControlCellTest, UnknownControlsAreReportedNotCreated) {
    ControlCell byName(0, output_), byId(1, output_);
    EXPECT_FALSE(byName.create("No Such Control"));
    EXPECT_FALSE(byId.create("{6B2C0007-0000-4000-8000-0000000000FF}"));
    // Each failed create prints exactly one line.
    EXPECT_EQ(lines_.size(), 2u);
    // A cell whose create failed offers no window.
    EXPECT_EQ(byName.createWindow(nullptr), nullptr);
}

TEST_F(ControlCellTest, HostsAControlMadeFromTheKitWithItsCaptionBarAndStills) {
    const std::string still = env("VANTREL_TEST_SCRATCH") + "/probe.bmp";
    std::remove(still.c_str());
    QWidget parent;
    parent.setLayout(new QVBoxLayout);
    parent.resize(352, 288);
    auto action = [](ActionKind kind, const char* member, std::vector<Variant> args = {}) {
        return Action{kind, member, std::move(args), member};
    };
    {
        ControlCell cell(0, output_);
        ASSERT_TRUE(cell.create("Kit Probe"));
        QWidget* widget = cell.createWindow(&parent);
        ASSERT_TRUE(widget);
        parent.layout()->addWidget(widget);
        parent.show();
        EXPECT_TRUE(cell.run(action(ActionKind::Set, "Caption", {Variant("kit probe")})));
        QApplication::processEvents();
        QWidget* bar = nullptr;
        for (QWidget* child : widget->findChildren<QWidget*>()) {
            if (QString(child->metaObject()->className()).endsWith("CaptionBar")) bar = child;
        }
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->isVisible());
        const int w = widget->width();
        // The bar spans the top, with a height of width / (width / 35 + 10); a 350-pixel width
        // gives 350 / 20 = 17.
        EXPECT_EQ(bar->geometry(), QRect(0, 0, w, w / (w / 35 + 10)));

        // The renderer holds a picture once the source has delivered one.
        QElapsedTimer timer;
        timer.start();
        const std::string snapped = "cell 0: event Snapped(true)";
        // Snap is retried until the control reports success, because the renderer may not have a
        // picture yet.
        while (std::find(lines_.begin(), lines_.end(), snapped) == lines_.end() &&
               timer.elapsed() < 5000) {
            EXPECT_TRUE(cell.run(action(ActionKind::Call, "Snap", {Variant(still)})));
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        EXPECT_NE(std::find(lines_.begin(), lines_.end(), snapped), lines_.end());
    }
    // Checked after the cell is gone, once the still has been written.
    EXPECT_EQ(run("identify -format '%m %wx%h' " + still), "BMP3 320x240");
}

TEST(CtlHostProgram, HostsControlsInAGridAndSavesAScreenshot) {
    const std::string host = env("VANTREL_BIN_DIR") + "/vantrel-ctlhost";
    const std::string folder = " --module-folder " + env("CTLHOST_TEST_CONTROLS");
    const std::string shot = env("VANTREL_TEST_SCRATCH") + "/ctlhost.png";
    std::remove(shot.c_str());

    int status = -1;
    const std::string modules = run(host + folder + " --modules", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(modules.find("Colour Square"), std::string::npos) << modules;
    EXPECT_NE(modules.find("Legacy Video Renderer"), std::string::npos) << modules;
    EXPECT_NE(modules.find("Kit Probe"), std::string::npos) << modules;

    const std::string out =
        run(host + folder +
                " --grid 2x1 --control 'Colour Square' --set Colour=0x0000FF"
                " --control '{6B2C0007-0000-4000-8000-0000000000A1}' --set Colour=0x00FF00"
                " --call 'Ping(1)' --get Colour --screenshot " +
                shot + " --after 0.5",
            &status);
    EXPECT_EQ(status, 0) << out;
    for (const char* line :
         {"cell 0: set Colour = 255\n", "cell 1: call Ping(1) = true\n",
          "cell 1: event Pong(0, \"ping 0\")\n", "cell 1: get Colour = 0x00FF00\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "in\n" << out;
    }
    // Two 320×240 cells plus the 2-pixel margins give 644×244.
    EXPECT_EQ(run("identify -format '%m %wx%h' " + shot), "PNG 644x244");
    // The middle of each cell: red, then green (colours are 0x00BBGGRR).
    EXPECT_EQ(run("convert " + shot + " -format '%[pixel:p{160,120}] %[pixel:p{480,120}]' info:"),
              "srgb(255,0,0) srgb(0,255,0)");

    // The control made from the kit, hosted by the program.
    const std::string probe = run(host + folder +
                                      " --control 'Kit Probe' --set 'Caption=\"kit probe\"'"
                                      " --get Caption --screenshot " +
                                      shot + " --after 0.5",
                                  &status);
    EXPECT_EQ(status, 0) << probe;
    EXPECT_NE(probe.find("cell 0: get Caption = \"kit probe\"\n"), std::string::npos) << probe;

    // The error goes to stderr, so 2>&1 captures it. The message must start with "no registered"
    // right after the cell prefix.
    EXPECT_EQ(run(host + " --control 'No Such Control' 2>&1", &status).find("no registered"),
              std::string("cell 0: error: ").size());
    // 2 is the start-failure exit code.
    EXPECT_EQ(status, 2);
    // The unknown method makes the run exit with 1, and --quit-after stops it without a
    // screenshot.
    run(host + folder + " --control 'Colour Square' --call 'Nope()' --quit-after 0.2", &status);
    EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace vtl::ctlhost

int main(int argc, char** argv) {
    // The QApplication exists before any test, so the widget tests and the UI-thread checks have
    // an application and a UI thread.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
