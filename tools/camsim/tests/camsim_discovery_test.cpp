// The simulator's discovery answers, asked over loopback with plain sockets
// and read back with the library's own parser.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>

#include "discovery/answer.h"
#include "platform/os/testing/net_namespace.h"
#include "platform/os/unique_fd.h"
#include "tools/camsim/discovery_device.h"
#include "tools/camsim/testing/camsim_process.h"

namespace vtl::camsim {
namespace {

using Clock = std::chrono::steady_clock;

// One parsed answer and the milliseconds since the request was sent. Under "<dropped>", the field
// holds the count of unparsable answers instead.
struct Received {
    LumoRecord record;
    int64_t ms;
};

// Sends one request to `port` on loopback of `family` and collects the
// answers that arrive within `waitMs`, by device name. Undeliverable answers
// count under "<dropped>".
std::map<std::string, Received> ask(int family, uint16_t port, discovery::RequestType type,
                                    int waitMs = 600) {
    // The socket is unbound; `sendto` gives it an ephemeral port, and the answers arrive there.
    os::UniqueFd fd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_storage to{};
    socklen_t length;
    if (family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&to);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        a->sin6_addr = in6addr_loopback;
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&to);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *a;
    }
    const auto request = discovery::buildRequest(type, 255);
    // Timing starts before the send, so `ms` includes any delay the device adds.
    const auto start = Clock::now();
    ::sendto(fd.get(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), length);
    std::map<std::string, Received> answers;
    int dropped = 0;
    const auto end = start + std::chrono::milliseconds(waitMs);
    // Reading runs until `waitMs` is over rather than stopping at some count, so late answers are
    // collected too.
    while (Clock::now() < end) {
        pollfd p{fd.get(), POLLIN, 0};
        // The 20 ms poll lets the loop recheck the deadline.
        if (::poll(&p, 1, 20) <= 0) continue;
        uint8_t buffer[4096];
        const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (n <= 0) continue;
        discovery::Sender sender;
        // The parser is told which family the answer came over.
        sender.family = family == AF_INET6 ? discovery::Family::Ipv6 : discovery::Family::Ipv4;
        const auto record = discovery::parseAnswer({buffer, size_t(n)}, sender);
        const int64_t ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (!record) {
            // Unparsable answers reuse the `ms` field as a running count: after two of them,
            // `answers["<dropped>"].ms` is 2.
            answers["<dropped>"] = {LumoRecord{}, ++dropped};
            continue;
        }
        // A later answer under the same name replaces the earlier one.
        answers[record->name] = {*record, ms};
    }
    return answers;
}

// Each case runs in a namespace of its own (the search ports are fixed); it
// holds only loopback, which starts down.
class CamsimDiscovery : public ::testing::Test {
  protected:
    // Skips the case when no private network namespace can be had. `prepareNamespace` must succeed
    // before the simulator binds its fixed ports.
    void SetUp() override {
        if (const std::string why = os::testing::privateNetNamespaceProblem(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(os::testing::prepareNamespace());
    }
};

TEST_F(CamsimDiscovery, AnswersRemoteScansForEveryDeviceOverBothFamilies) {
    // Two streamers and one MJPEG camera, whose answer is delayed 300 ms. With bind6=::1, an IPv6
    // scan socket is opened on the same port, as the assert below checks.
    testing::CamsimProcess camsim({"--streamer", "s22", "--streamer", "s24,model=R24C,audio=none",
                                   "--mjpeg", "m2,model=2,location=Hall", "--discovery",
                                   "bind6=::1,delay.m2=300"});
    const uint16_t scan = camsim.port("lumo-scan");
    ASSERT_NE(scan, 0);
    ASSERT_EQ(camsim.port("lumo-scan6"), scan);

    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET6 ? "IPv6" : "IPv4");
        auto answers = ask(family, scan, discovery::RequestType::RemoteScan);
        ASSERT_EQ(answers.size(), 3u);
        // The default streamer answers model 4 with audio 1; the R24C one with audio=none answers
        // model 7 with audio 0.
        EXPECT_EQ(answers["s22"].record.model, 4);
        EXPECT_EQ(answers["s22"].record.audio, 1u);
        EXPECT_EQ(answers["s24"].record.model, 7);
        EXPECT_EQ(answers["s24"].record.audio, 0u);
        EXPECT_EQ(answers["m2"].record.model, 2);
        EXPECT_STREQ(answers["m2"].record.secondText, "Hall");
        // The 300 ms delay is checked with 20 ms slack, and an undelayed device must answer within
        // 200 ms.
        EXPECT_GE(answers["m2"].ms, 280);
        EXPECT_LT(answers["s22"].ms, 200);
    }
    // The scan port does not answer searches.
    EXPECT_TRUE(ask(AF_INET, scan, discovery::RequestType::Search, 300).empty());
}

TEST_F(CamsimDiscovery, ScriptedFaultsPerDevice) {
    // Three of the four streamers carry one fault each. With bind6=none there is no IPv6 scan
    // socket, so its port reads 0.
    testing::CamsimProcess camsim(
        {"--streamer", "good", "--streamer", "short", "--streamer", "old", "--streamer", "long",
         "--discovery",
         "bind6=none,fault.short=short-length,fault.old=version1,fault.long=long-name"});
    ASSERT_EQ(camsim.port("lumo-scan6"), 0);
    auto answers = ask(AF_INET, camsim.port("lumo-scan"), discovery::RequestType::RemoteScan);
    EXPECT_EQ(answers.count("good"), 1u);
    EXPECT_EQ(answers.count("short"), 0u);
    // The short-length answer fails to parse and is counted once under "<dropped>".
    EXPECT_EQ(answers["<dropped>"].ms, 1);
    // The version1 answer still parses but reports no audio.
    EXPECT_EQ(answers["old"].record.audio, 0u);
    // The long-name answer arrives under "long" followed by a run of N characters.
    EXPECT_EQ(answers.count("longNNNNNNNNNNNNNNNNNNNNNNNNNNN"), 1u);
}

TEST(CamsimDiscoveryOptions, AreChecked) {
    DiscoveryConfig config;
    std::string error;
    // With plain "on", the scan socket binds 127.0.0.1.
    EXPECT_TRUE(parseDiscoveryOptions("on", config, &error));
    EXPECT_EQ(config.bind, "127.0.0.1");
    // Options accumulate into the same config; "delay.NAME" adds an entry to the per-device delays
    // map.
    EXPECT_TRUE(parseDiscoveryOptions("scan-port=4000,fault=overrun,delay.a=5100", config, &error));
    EXPECT_EQ(config.scanPort, 4000);
    EXPECT_EQ(config.fault, discovery::AnswerFault::Overrun);
    EXPECT_EQ(config.delays["a"], 5100);
    for (const char* wrong :
         {"fault=sometimes", "scan-port=70000", "delay=-1", "colour=red", "x"}) {
        SCOPED_TRACE(wrong);
        EXPECT_FALSE(parseDiscoveryOptions(wrong, config, &error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace vtl::camsim
