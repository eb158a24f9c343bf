/*
 * Runs a one-off login test on its own thread. It polls a network session until it logs in, is
 * refused or fails, copies the server's description into the shared stream state, and reports one
 * notification code. start launches a test, stop cancels it, and each run clears running_ before
 * reporting.
 */
#include "filters/netsource/connection_test.h"

#include <chrono>
#include <cstring>

#include "common/notification_codes.h"
#include "filters/netsource/session_holder.h"
#include "netlib/wire.h"
#include "platform/os/thread_name.h"

namespace vtl::netsource {
namespace notify = common::notify;
namespace info = netlib::info;

void ConnectionTest::start(const ConnectionSettings& settings, Report report) {
    std::lock_guard lock(threadMutex_);
    // A second start while a test runs is ignored; a finished thread is joined before a new one
    // replaces it.
    if (running_) return;
    if (thread_.joinable()) thread_.join();
    stop_ = false;
    running_ = true;
    // The settings and the callback are captured by value, so the thread does not depend on the
    // caller's objects.
    thread_ = std::thread([this, settings, report = std::move(report)] { run(settings, report); });
}

void ConnectionTest::stop() {
    std::lock_guard lock(threadMutex_);
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void ConnectionTest::run(ConnectionSettings settings, Report report) {
    os::nameThisThread("vtl-conntest");
    SessionHolder holder;
    int32_t outcome = notify::kTestStopped;
    // When the session cannot be created, the test reports a socket error without polling.
    if (!holder.create(settings.host, settings.port, settings.alias, settings.user,
                       settings.password, kNetWantVideo | kNetWantAudio)) {
        outcome = notify::kSocketError;
    } else {
        NetSession* s = holder.session();
        int connectFailures = 0;
        while (!stop_) {
            // The loop checks stop_ only between polls, so stop() may wait up to one interval plus
            // one poll.
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
            const int32_t result = s->poll(s);
            const int32_t failure = result & kNetFailureMask;
            // A refusal for a full server or for bad credentials ends the test at once, with no
            // retry.
            if (failure == kNetRefusedFull || failure == kNetRefusedAuth) {
                outcome = failure == kNetRefusedFull ? notify::kLoginRefusedFull
                                                     : notify::kLoginRefusedAuth;
                break;
            }
            if (failure != 0) {
                // A connection that cannot be made or times out gets one more try.
                if (++connectFailures < 2) continue;
                outcome = failure == kNetTimedOut ? notify::kServerError : notify::kSocketError;
                break;
            }
            const int32_t kind = result & kNetKindMask;
            // Any of these kinds proves the login succeeded, so serverInfo can be read.
            if (kind == kNetLoggedIn || kind == kNetLoggedInNoTalk || kind == kNetVideoFrame ||
                kind == kNetAudioFrame) {
                const uint8_t* i = s->serverInfo;
                state_.update([&](StreamState& state) {
                    state.channelsOnServer = i[info::kChannels];
                    std::memcpy(state.model.data(), i + info::kModel, 4);
                    // Four model bytes are copied and then terminated at index 4; the camera name
                    // is copied and terminated the same way at index 32.
                    state.model[4] = '\0';
                    std::memcpy(state.cameraName.data(), i + info::kCameraName, 32);
                    state.cameraName[32] = '\0';
                    state.frameRate = netlib::get32(i + info::kFrameRate);
                    state.width = netlib::get16(i + info::kWidth);
                    state.height = netlib::get16(i + info::kHeight);
                    state.videoCodec = netlib::get32(i + info::kVideoCodec);
                    state.frameTypeMode = i[info::kFrameMode];
                    state.audioCodec = netlib::get32(i + info::kAudioCodec);
                    state.audioChannels = i[info::kAudioChannels];
                    state.audioBits = i[info::kAudioBits];
                    state.audioRate =
                        netlib::sampleRateFromCode(netlib::get32(i + info::kAudioRate));
                    // The view window is copied only when the session has one, and hasViewWindow
                    // records whether it did.
                    if (s->viewWindow) {
                        std::memcpy(state.viewWindow.data(), s->viewWindow,
                                    state.viewWindow.size());
                        state.hasViewWindow = true;
                    }
                });
                outcome = notify::kTestLoggedIn;
                break;
            }
        }
        // The session is destroyed on every path that created it, before the outcome is reported.
        holder.destroy();
    }
    // Clearing running_ before the callback lets start be called again from within the report.
    running_ = false;
    if (report) report(outcome);
}

}  // namespace vtl::netsource
