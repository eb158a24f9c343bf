// The VantrelViewer program: one instance per user, raised by a second start
// or by "raise" on its socket; the second start exits with 0.

#include <QCoreApplication>
#include <QLocalSocket>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/profile.h"
#include "platform/os/suite_folder.h"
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

TEST(ViewerProgramTest, SecondStartRaisesTheFirstAndExitsWithZero) {
    QCoreApplication app(argc, argv);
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

}  // namespace
}  // namespace vtl::viewer
