// Discovery on real sockets: each case runs as root of its own network
// namespace, joined by a veth pair to a second namespace where the simulator
// answers. The broadcast and multicast searches never leave the two.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "discovery/discovery.h"
#include "discovery/lumom.h"
#include "discovery/tests/responder.h"
#include "platform/os/testing/net_namespace.h"

extern "C" {
// Must match the layout of the struct filled by lumoLoad in the C caller, field for field and in
// the same order.
typedef struct LumoApi {
    void* handle;
    LumoSetNotifyWindowFn setNotifyWindow;
    LumoReleaseNotifyWindowFn releaseNotifyWindow;
    LumoSearchFn search;
    LumoRemoteScanFn remoteScan;
} LumoApi;
// Returns nonzero only when the library loads and all four exports are found.
int lumoLoad(const char* path, LumoApi* api);
void lumoUnload(LumoApi* api);
// The returned count can go past `room`, because the callback counts answers it has no space left
// to keep.
int lumoCollect(const char* path, const char* host, int port, int want, int waitMs,
                LumoRecord* records, int room, int* result);
}

namespace vtl::discovery {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using os::testing::PeerNamespace;
using os::testing::shell;
using testing::Responder;

// The port where the peer's scan sockets listen and where remote scans are sent.
constexpr int kScanPort = 40123;

// The binary-directory variable must be set in the environment, because the path is built from it
// without a check.
std::string library() {
    return (fs::path(std::getenv("VANTREL_BIN_DIR")) / "libLUMOM.so").string();
}

// The name field is 32 bytes and may have no terminator when it is full, so strnlen limits the
// read.
std::string nameOf(const LumoRecord& r) {
    return std::string(r.name, strnlen(r.name, 32));
}
// Records are sorted by family on whether the IPv4 address is set: a nonzero first byte counts as
// an IPv4 answer.
bool overIpv4(const LumoRecord& r) {
    return r.ipv4Address[0] != 0;
}

// Here: vtl0 with 10.77.0.1 and fd77::1. In the peer: vtl1 with 10.77.0.2 and fd77::2.
class LumoNetns : public ::testing::Test {
  protected:
    // Skips the test when no private network namespace can be had. Otherwise it links this
    // namespace to a peer with a veth pair, gives addresses to both ends, and waits up to 200 × 10
    // ms for each end's fe80 address.
    void SetUp() override {
        if (const std::string why = os::testing::privateNetNamespaceProblem(); !why.empty())
            GTEST_SKIP() << why;
        peer_ = std::make_unique<PeerNamespace>();
        ASSERT_TRUE(peer_->valid());
        ASSERT_TRUE(os::testing::prepareNamespace());
        ASSERT_TRUE(os::testing::prepareNamespace(peer_->enter()));
        // The vtl1 end is created straight inside the peer namespace, which is named by its
        // process id.
        ASSERT_TRUE(shell("ip link add vtl0 type veth peer name vtl1 netns " +
                          std::to_string(peer_->pid())));
        // nodad makes the fd77 addresses usable at once. The default route sends traffic with no
        // more specific route, such as the broadcast search, out through vtl0.
        ASSERT_TRUE(
            shell("ip addr add 10.77.0.1/24 dev vtl0 && "
                  "ip -6 addr add fd77::1/64 dev vtl0 nodad && ip link set vtl0 up && "
                  "ip route add default dev vtl0"));
        ASSERT_TRUE(peer_->shell(
            "ip addr add 10.77.0.2/24 dev vtl1 && ip -6 addr add fd77::2/64 dev vtl1 nodad && "
            "ip link set vtl1 up"));
        // Multicast goes out from the link-local addresses: wait for both ends'.
        ASSERT_TRUE(
            shell("for i in $(seq 200); do ip -6 addr show dev vtl0 scope link | grep -q "
                  "fe80 && exit 0; sleep 0.01; done; exit 1"));
        ASSERT_TRUE(
            peer_->shell("for i in $(seq 200); do ip -6 addr show dev vtl1 scope link | "
                         "grep -q fe80 && exit 0; sleep 0.01; done; exit 1"));
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Each test logs its requests to its own file, named after the test.
        log_ = fs::path(std::getenv("VANTREL_TEST_SCRATCH")) / (std::string(info->name()) + ".log");
    }

    // Starts the responder in the peer with these arguments, and fails the test unless the
    // responder reports ready.
    void respond(const std::vector<std::string>& args) {
        responder_ = std::make_unique<Responder>(*peer_, log_, args);
        ASSERT_TRUE(responder_->waitReady());
    }
    // Records beyond 16 are never stored, so the count is clamped before resizing. A result of -1,
    // from a failed load or a wrong callback message, fails the check and leaves no records.
    std::vector<LumoRecord> collect(const char* host, int want, int waitMs, int* result) {
        std::vector<LumoRecord> records(16);
        const int n = lumoCollect(library().c_str(), host, kScanPort, want, waitMs, records.data(),
                                  static_cast<int>(records.size()), result);
        EXPECT_GE(n, 0);
        records.resize(static_cast<size_t>(std::clamp(n, 0, 16)));
        return records;
    }

    std::unique_ptr<PeerNamespace> peer_;
    std::unique_ptr<Responder> responder_;
    fs::path log_;
};

// The record a simulated streamer's answer gives, with the sender filled in.
LumoRecord expectedRecord(const std::string& name, uint8_t model, uint32_t audio) {
    // Value-initialised, so every field not set here is zero in the whole-record memcmp checks.
    // Each test fills in the sender's address itself.
    LumoRecord r{};
    r.model = model;
    // The fixed device data that each simulated answer carries.
    const uint8_t a[4] = {1, 2, 3, 4};
    std::memcpy(r.deviceDataA, a, 4);
    r.deviceDataB[0] = 5;
    r.deviceDataB[1] = 6;
    r.deviceDataC = 5;
    r.audio = audio;
    const std::string second = "streamer " + name;
    std::memcpy(r.secondText, second.data(), second.size());
    std::memcpy(r.name, name.data(), name.size());
    return r;
}

TEST_F(LumoNetns, SearchIsAnsweredOverBroadcastAndMulticast) {
    // Two devices each answer both the IPv4 broadcast and the IPv6 multicast, so four records are
    // expected, two per family.
    respond({"--device", "cam1:4:1", "--device", "cam2:7:0"});
    int result = 0;
    const auto records = collect(nullptr, 4, 3000, &result);
    EXPECT_EQ(result, kLumoOk);
    ASSERT_EQ(records.size(), 4u);

    // A link-local sender's scope id is expected to be the index of the local interface the answer
    // came in on.
    const unsigned vtl0 = ::if_nametoindex("vtl0");
    int ipv4 = 0, ipv6 = 0;
    for (const LumoRecord& got : records) {
        // Any name other than cam1 is checked against cam2's values.
        const bool first = nameOf(got) == "cam1";
        LumoRecord want = expectedRecord(first ? "cam1" : "cam2", first ? 4 : 7, first ? 1 : 0);
        if (overIpv4(got)) {
            ++ipv4;
            ::inet_pton(AF_INET, "10.77.0.2", want.ipv4Address);
        } else {
            ++ipv6;
            // The multicast answer comes from the peer's link-local address, on vtl0.
            EXPECT_EQ(got.ipv6Address[0], 0xfe);
            EXPECT_EQ(got.ipv6Address[1], 0x80);
            // The peer's link-local address is not known ahead of time, so only its fe80 prefix is
            // checked and the rest is copied.
            std::memcpy(want.ipv6Address, got.ipv6Address, 16);
            want.ipv6ScopeId = vtl0;
        }
        EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0) << nameOf(got);
    }
    EXPECT_EQ(ipv4, 2);
    EXPECT_EQ(ipv6, 2);
    // One search(-1) gives exactly one request per family, and each shows argument 255.
    const auto requests = responder_->requests();
    ASSERT_EQ(requests.size(), 2u);
    // Comparing only the first characters leaves out the millisecond time at the end of each log
    // line.
    EXPECT_EQ(requests[0].substr(0, 11), "ipv4 3 255 ");
    EXPECT_EQ(requests[1].substr(0, 11), "ipv6 3 255 ");
}

TEST_F(LumoNetns, RemoteScansToIpv4AndIpv6Addresses) {
    respond({"--scan-port", std::to_string(kScanPort), "--device", "cam1:4:1"});
    int result = 0;
    // A scan of the peer's IPv4 literal returns one record, with that address as the sender.
    auto records = collect("10.77.0.2", 1, 3000, &result);
    EXPECT_EQ(result, kLumoOk);
    ASSERT_EQ(records.size(), 1u);
    LumoRecord want = expectedRecord("cam1", 4, 1);
    ::inet_pton(AF_INET, "10.77.0.2", want.ipv4Address);
    EXPECT_EQ(std::memcmp(&records[0], &want, sizeof want), 0);

    // The same scan by IPv6 literal returns fd77::2 as the sender with a zero scope id, unlike the
    // multicast answers.
    records = collect("fd77::2", 1, 3000, &result);
    EXPECT_EQ(result, kLumoOk);
    ASSERT_EQ(records.size(), 1u);
    want = expectedRecord("cam1", 4, 1);
    ::inet_pton(AF_INET6, "fd77::2", want.ipv6Address);
    EXPECT_EQ(std::memcmp(&records[0], &want, sizeof want), 0);

    const auto requests = responder_->requests();
    ASSERT_EQ(requests.size(), 2u);
    // Remote scans show up as type 131 with argument 255.
    EXPECT_EQ(requests[0].substr(0, 13), "ipv4 131 255 ");
    EXPECT_EQ(requests[1].substr(0, 13), "ipv6 131 255 ");
}

TEST_F(LumoNetns, AnAnswerWithAThousandOptionsIsDelivered) {
    // An answer loaded with options must still give a full record with its name and model.
    respond({"--scan-port", std::to_string(kScanPort), "--device", "cam1:4:1", "--fault",
             "options1000"});
    int result = 0;
    const auto records = collect("10.77.0.2", 1, 3000, &result);
    EXPECT_EQ(result, kLumoOk);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0].name, "cam1");
    EXPECT_EQ(records[0].model, 4);
}

TEST_F(LumoNetns, NothingIsSentWithoutARegistration) {
    respond({"--scan-port", std::to_string(kScanPort), "--device", "cam1:4:1"});
    // Loaded directly so that each export's result code can be checked without the collector.
    LumoApi api;
    ASSERT_TRUE(lumoLoad(library().c_str(), &api));
    // Before any registration, search and scan must both be refused, and the responder's log must
    // stay empty.
    EXPECT_EQ(api.search(-1), kLumoNoWindow);
    EXPECT_EQ(api.remoteScan("10.77.0.2", kScanPort), kLumoNoWindow);
    EXPECT_EQ(api.releaseNotifyWindow(), kLumoNotRegistered);
    auto ignore = [](void*, uint32_t, uintptr_t, const void*) {};
    // A null callback is rejected, and a second registration without a release in between is
    // refused.
    EXPECT_EQ(api.setNotifyWindow(nullptr, nullptr), kLumoBadArgument);
    EXPECT_EQ(api.setNotifyWindow(ignore, nullptr), kLumoOk);
    EXPECT_EQ(api.setNotifyWindow(ignore, nullptr), kLumoAlreadyRegistered);
    EXPECT_EQ(api.releaseNotifyWindow(), kLumoOk);
    EXPECT_EQ(api.releaseNotifyWindow(), kLumoNotRegistered);
    // After the release, search is refused again just as before registration.
    EXPECT_EQ(api.search(-1), kLumoNoWindow);
    lumoUnload(&api);
    // Leaves 300 ms for any stray request to reach the responder before its log is read.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(responder_->requests().empty());
}

TEST_F(LumoNetns, AnswersCountOnlyWithinTheListeningWindow) {
    // early answers 4500 ms and late 5100 ms after each request. The test expects the listening
    // window to take early's answers and close before late's arrive.
    respond({"--device", "early:4:1:4500", "--device", "late:4:1:5100"});
    int result = 0;
    // The 16 answers asked for never arrive, so the whole 6500 ms is waited out.
    const auto records = collect(nullptr, 16, 6500, &result);
    EXPECT_EQ(result, kLumoOk);
    int early = 0;
    for (const LumoRecord& r : records) {
        EXPECT_EQ(nameOf(r), "early");
        early += nameOf(r) == "early";
    }
    EXPECT_EQ(early, 2);  // over both families
}

TEST_F(LumoNetns, WithoutAnIpv6InterfaceOnlyTheIpv4RequestGoesOut) {
    // With IPv6 off on vtl0 there is no IPv6 interface, so only the IPv4 broadcast goes out and
    // only one answer comes back.
    ASSERT_TRUE(shell("echo 1 > /proc/sys/net/ipv6/conf/vtl0/disable_ipv6"));
    respond({"--device", "cam1:4:1"});
    int result = 0;
    // Asks for 2 answers but expects 1, so it waits the full 1500 ms to show that no IPv6 answer
    // turns up.
    const auto records = collect(nullptr, 2, 1500, &result);
    EXPECT_EQ(result, kLumoOk);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(overIpv4(records[0]));
    const auto requests = responder_->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].substr(0, 5), "ipv4 ");
}

// The engine itself, with its interface list chosen by the test: the IPv6
// requests leave 100 ms apart from the library's thread, not the caller's.
TEST_F(LumoNetns, Ipv6RequestsArePacedOnTheLibraryThread) {
    respond({"--device", "cam1:4:1"});
    Config config;
    const unsigned vtl0 = ::if_nametoindex("vtl0");
    // Four copies of vtl0 force four IPv6 requests over one link, which gives three gaps to time.
    config.ipv6Interfaces = [vtl0] { return std::vector<unsigned>(4, vtl0); };
    // The callback runs on the library's thread, so the counter is atomic.
    std::atomic<int> answers{0};
    Lumo lumo(config);
    ASSERT_EQ(lumo.setNotify([](void* context, uint32_t, uintptr_t,
                                const void*) { ++*static_cast<std::atomic<int>*>(context); },
                             &answers),
              kLumoOk);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(lumo.search(-1), kLumoOk);
    // search must return in well under the 300 ms that three paced gaps take, which shows the
    // pacing does not block the caller.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 250ms);
    for (int i = 0; i < 300 && answers < 5; ++i)
        std::this_thread::sleep_for(10ms);
    // One IPv4 answer plus one answer per IPv6 request makes 5 for the single device.
    EXPECT_EQ(answers, 5);
    EXPECT_EQ(lumo.release(), kLumoOk);

    std::vector<long> ipv6At;
    for (const std::string& line : responder_->requests()) {
        // The last field of each log line is the milliseconds since the responder started.
        if (line.rfind("ipv6 ", 0) == 0) ipv6At.push_back(std::stol(line.substr(line.rfind(' '))));
    }
    ASSERT_EQ(ipv6At.size(), 4u);
    // A minimum gap of 90 instead of 100 allows for timer and logging slack.
    for (size_t i = 1; i < ipv6At.size(); ++i)
        EXPECT_GE(ipv6At[i] - ipv6At[i - 1], 90);
}

// State shared between the callback on the library's thread and the test thread, so its counters
// are atomic.
struct InsideCallback {
    LumoApi* api;
    std::atomic<int> calls{0};
    std::atomic<int> releaseResult{0};
    std::atomic<int> searchResult{0};
};

TEST_F(LumoNetns, ReleaseFromInsideTheCallback) {
    // Three devices over two families give six answers unless the release stops them.
    respond({"--device", "cam1:4:1", "--device", "cam2:4:1", "--device", "cam3:4:1"});
    LumoApi api;
    ASSERT_TRUE(lumoLoad(library().c_str(), &api));
    InsideCallback state{&api};
    auto notify = [](void* context, uint32_t, uintptr_t, const void*) {
        auto* s = static_cast<InsideCallback*>(context);
        ++s->calls;
        // Releasing inside the callback must succeed and stop any further calls, and the search
        // right after it must find no registration.
        s->releaseResult = s->api->releaseNotifyWindow();
        s->searchResult = s->api->search(-1);
    };
    ASSERT_EQ(api.setNotifyWindow(notify, &state), kLumoOk);
    ASSERT_EQ(api.search(-1), kLumoOk);
    for (int i = 0; i < 300 && state.calls == 0; ++i)
        std::this_thread::sleep_for(10ms);
    // Extra time for an answer still on its way to show up as a second call.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(state.calls, 1);  // nothing after the release
    EXPECT_EQ(state.releaseResult, kLumoOk);
    EXPECT_EQ(state.searchResult, kLumoNoWindow);
    // The registration was already released inside the callback.
    EXPECT_EQ(api.releaseNotifyWindow(), kLumoNotRegistered);
    // A new registration finds the sockets' ports free again.
    std::atomic<int> answers{0};
    // All six answers arriving now shows that the first registration's sockets were given up.
    ASSERT_EQ(api.setNotifyWindow([](void* context, uint32_t, uintptr_t,
                                     const void*) { ++*static_cast<std::atomic<int>*>(context); },
                                  &answers),
              kLumoOk);
    EXPECT_EQ(api.search(-1), kLumoOk);
    for (int i = 0; i < 300 && answers < 6; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(answers, 6);
    EXPECT_EQ(api.releaseNotifyWindow(), kLumoOk);
    lumoUnload(&api);
}

TEST_F(LumoNetns, UnloadingWithASearchRunning) {
    // Answers delayed by 200 and 400 ms are still on their way when the library is unloaded.
    respond({"--device", "cam1:4:1:200", "--device", "cam2:4:1:400"});
    std::atomic<int> answers{0};
    auto count = [](void* context, uint32_t, uintptr_t, const void*) {
        ++*static_cast<std::atomic<int>*>(context);
    };
    for (int round = 0; round < 2; ++round) {
        LumoApi api;
        ASSERT_TRUE(lumoLoad(library().c_str(), &api));
        ASSERT_EQ(api.setNotifyWindow(count, &answers), kLumoOk) << round;
        ASSERT_EQ(api.search(-1), kLumoOk) << round;
        // Waits for a running total of 1 answer in round 0 and 3 in round 1.
        for (int i = 0; i < 300 && answers < 2 * (round + 1) - 1; ++i)
            std::this_thread::sleep_for(10ms);
        lumoUnload(&api);  // with the thread listening and answers on their way
    }
    // After both unloads no callback may run again, so the count must stay the same for 600 ms,
    // longer than the 400 ms delay.
    const int seen = answers;
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(answers, seen);
}

// Usage errors of the engine, with a resolver that knows two names and never
// asks DNS.
TEST_F(LumoNetns, UsageErrors) {
    Config config;
    // A resolver with fixed results: unix.test gives a non-IP family, peer.test gives the peer's
    // IPv4 address, and any other name gives nothing.
    config.resolve = [](const std::string& host) {
        std::vector<ResolvedAddress> result;
        ResolvedAddress a;
        if (host == "unix.test") {
            a.address.ss_family = AF_UNIX;
            a.length = sizeof(sockaddr_storage);
            result.push_back(a);
        } else if (host == "peer.test") {
            auto* in = reinterpret_cast<sockaddr_in*>(&a.address);
            in->sin_family = AF_INET;
            ::inet_pton(AF_INET, "10.77.0.2", &in->sin_addr);
            a.length = sizeof(sockaddr_in);
            result.push_back(a);
        }
        return result;
    };
    respond({"--scan-port", std::to_string(kScanPort), "--device", "cam1:4:1"});
    Lumo lumo(config);
    // Without a registration even a valid scan is refused, before the host is looked at.
    EXPECT_EQ(lumo.remoteScan("peer.test", kScanPort), kLumoNoWindow);
    auto ignore = [](void*, uint32_t, uintptr_t, const void*) {};
    ASSERT_EQ(lumo.setNotify(ignore, nullptr), kLumoOk);
    // An unresolvable, non-IP, null or empty host each gives kLumoBadHost.
    EXPECT_EQ(lumo.remoteScan("nowhere.test", kScanPort), kLumoBadHost);
    EXPECT_EQ(lumo.remoteScan("unix.test", kScanPort), kLumoBadHost);
    EXPECT_EQ(lumo.remoteScan(nullptr, kScanPort), kLumoBadHost);
    EXPECT_EQ(lumo.remoteScan("", kScanPort), kLumoBadHost);
    // Ports 0 and 65536 lie outside the accepted range.
    EXPECT_EQ(lumo.remoteScan("peer.test", 0), kLumoBadArgument);
    EXPECT_EQ(lumo.remoteScan("peer.test", 65536), kLumoBadArgument);
    // None of the refused scans may have sent anything to the responder.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(responder_->requests().empty());
    // The same engine still scans once both arguments are valid.
    EXPECT_EQ(lumo.remoteScan("peer.test", kScanPort), kLumoOk);
    EXPECT_EQ(lumo.release(), kLumoOk);
}

}  // namespace
}  // namespace vtl::discovery
