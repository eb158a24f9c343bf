// The VantrelViewer program: one instance per user, raised by a second start
// or by "raise" on its socket; the second start exits with 0.

#include <QCoreApplication>
#include <QLocalSocket>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/profile.h"
#include "formats/avi/index_writer.h"
#include "formats/avi/tests/test_media.h"
#include "platform/os/suite_folder.h"
#include "viewer/core/tests/recording_fixture.h"
#include "viewer/ui/single_instance.h"

namespace vtl::viewer {
namespace {

int argc = 1;
char name[] = "viewer_program_test";
char* argv[] = {name, nullptr};

bool waitFor(const std::function<bool()>& done, int ms = 15000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

void ensureApp() {
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// ctest runs the cases of this file side by side: each gets a suite folder
// and a runtime folder of its own (settings, instance lock, raise socket),
// which the programs it starts inherit. The runtime folder is short, as a
// local socket's path must be.
void isolate() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path home =
        std::filesystem::path(std::getenv("VANTREL_TEST_SCRATCH")) / info->name() / "home";
    std::filesystem::create_directories(home);
    std::filesystem::permissions(home, std::filesystem::perms::owner_all);
    char run[] = "/tmp/vtl-viewer-XXXXXX";
    ASSERT_NE(::mkdtemp(run), nullptr);
    static struct RemoveAtExit {
        std::vector<std::filesystem::path> folders;
        ~RemoveAtExit() {
            std::error_code ignored;
            for (const auto& folder : folders)
                std::filesystem::remove_all(folder, ignored);
        }
    } made;
    made.folders.emplace_back(run);
    ::setenv("VANTREL_HOME", home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", run, 1);
}

TEST(ViewerProgramTest, SecondStartRaisesTheFirstAndExitsWithZero) {
    isolate();
    ensureApp();
    std::filesystem::remove(os::suiteFolder() / "Vantrel.ini");
    const QString program = VTL_BIN_DIR "/VantrelViewer";
    QProcess first;
    first.setProcessChannelMode(QProcess::SeparateChannels);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitFor([] {
        QLocalSocket probe;
        probe.connectToServer(QString::fromStdString(viewerSocketPath().string()));
        return probe.waitForConnected(100);
    })) << first.readAllStandardError().toStdString();
    // The window's id was written as its handle.
    const auto settings = os::suiteFolder() / "Vantrel.ini";
    EXPECT_GT(common::readProfileInt(settings, "VantrelViewer", "HANDLE", 0), 0);

    QProcess second;
    second.start(program, {});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    std::string log;
    ASSERT_TRUE(waitFor([&] {
        first.waitForReadyRead(50);
        log += first.readAllStandardError().toStdString();
        return log.find("VantrelViewer: raised") != std::string::npos;
    })) << log;

    log.clear();
    ASSERT_TRUE(raiseRunningViewer());
    EXPECT_TRUE(waitFor([&] {
        first.waitForReadyRead(50);
        log += first.readAllStandardError().toStdString();
        return log.find("VantrelViewer: raised") != std::string::npos;
    })) << log;

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    // Closing stored the drive browsed.
    EXPECT_EQ(common::readProfileString(settings, "VantrelViewer", "STORAGE_PATH").value_or(""),
              "C:\\");
}

// As a new user would: a minute recorded today and a copied-in recording
// without its index; the viewer rebuilds the index on its own, and the
// minute is exported with vantrel-export and read by ffprobe.
TEST(ViewerProgramTest, TodaysMinuteIsBrowsedRebuiltAndExported) {
    isolate();
    ensureApp();
    test::RecordingTree tree("new-user");
    const std::time_t now = std::time(nullptr) - 120;
    std::tm local{};
    localtime_r(&now, &local);
    test::RecordingPlan plan;
    plan.start = common::recordingTimeFromTm(local);
    const std::time_t later = now + 60;
    localtime_r(&later, &local);
    plan.end = common::recordingTimeFromTm(local);
    plan.frames = 600;
    plan.audio = true;
    plan.motionFrames = {100, 101};
    tree.add(plan);
    plan.channel = 2;
    const auto copied = tree.add(plan);
    const auto original = avi::test::readFile(avi::indexPathFor(copied));
    std::filesystem::remove(avi::indexPathFor(copied));
    const auto settings = os::suiteFolder() / "Vantrel.ini";
    common::writeProfileString(settings, "Drives", "D", tree.drive().string());
    common::writeProfileString(settings, "VantrelViewer", "STORAGE_PATH", "D:\\");

    QProcess viewer;
    viewer.start(VTL_BIN_DIR "/VantrelViewer", {});
    ASSERT_TRUE(viewer.waitForStarted());
    EXPECT_TRUE(waitFor([&] {
        return std::filesystem::exists(avi::indexPathFor(copied)) &&
               avi::test::readFile(avi::indexPathFor(copied)) == original;
    })) << viewer.readAllStandardError().toStdString();
    viewer.terminate();
    ASSERT_TRUE(viewer.waitForFinished(10000));

    const auto out = tree.drive() / "minute.mp4";
    const auto result =
        avi::test::run(std::string(VTL_BIN_DIR "/vantrel-export 10.0.0.1-80-1 ") +
                       common::formatRecordingTime(plan.start) + " " +
                       common::formatRecordingTime(plan.end) + " " + avi::test::quote(out));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(avi::test::decodeErrors(out), "");
    const auto streams = avi::test::probeStreams(out);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].at("nb_read_frames"), "600");
    EXPECT_EQ(streams[1].at("codec_name"), "aac");
}

}  // namespace
}  // namespace vtl::viewer
