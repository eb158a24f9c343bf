/*
 * Exercises the COM layer: Guid parsing and formatting, reference counting and interface queries,
 * the registry against a test module folder, Variant conversions, a dispatch-driven control with
 * an event sink, and event forwarding across threads. The registry tests share the process-wide
 * Registry, which SetUpTestSuite scans once. State therefore carries between them, and the class
 * removed in RemovedClassBehavesAsAbsent stays removed for the rest of the process.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/dispatch.h"
#include "platform/com/host_thread.h"
#include "platform/com/registry.h"
#include "platform/com/tests/greeter.h"

using namespace vtl::com;
using vtl::com::test::Greeter;

namespace {

constexpr Guid kGreeter = "{6B2C0001-0000-4000-8000-0000000000B1}"_guid;
constexpr Guid kGreeterLow = "{6B2C0001-0000-4000-8000-0000000000B2}"_guid;
// The test module is expected to put exactly the two greeter classes in kCategory, with kGreeter
// at the higher merit.
constexpr Guid kCategory = "{6B2C0001-0000-4000-8000-0000000000C0}"_guid;

TEST(Guid, ParsesAndFormatsBothWays) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Braces are optional and lowercase is accepted. A missing closing brace, a non-hex digit, a
    // wrong separator and the empty string are all rejected.
    const Case cases[] = {
        {"{0D1B5A00-0000-4000-8000-000000000001}", true},
        {"0d1b5a00-0000-4000-8000-00000000001e", true},
        {"{0D1B5A00-0000-4000-8000-000000000001", false},
        {"{0D1B5A00-0000-4000-8000-00000000000G}", false},
        {"{0D1B5A00+0000-4000-8000-000000000001}", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const auto guid = Guid::parse(c.text);
        EXPECT_EQ(guid.has_value(), c.valid) << c.text;
    }
    const Guid g = *Guid::parse("{0d1b5a00-0000-4000-8000-00000000001e}");
    // toString always writes uppercase inside braces, and parsing that text back yields an equal
    // Guid.
    EXPECT_EQ(g.toString(), "{0D1B5A00-0000-4000-8000-00000000001E}");
    EXPECT_EQ(Guid::parse(g.toString()), g);
    EXPECT_EQ(g.data1, 0x0D1B5A00u);
    EXPECT_EQ(g.data4[7], 0x1E);
    EXPECT_EQ(Guid::fromFourcc(0x32595559).toString(), "{32595559-0000-0010-8000-00AA00389B71}");
}

TEST(ComPtr, CountsReferencesAndFindsInterfaces) {
    struct Probe final : ComObject<Greeter> {
        explicit Probe(bool* gone) : gone_(gone) {}
        // The destructor sets the flag, so the test can see that the object is freed once a, b and
        // unknown have all gone out of scope.
        ~Probe() override { *gone_ = true; }
        int answer() override { return 7; }
        bool* gone_;
    };
    bool gone = false;
    {
        ComPtr<Greeter> a = makeObject<Probe>(&gone);
        ComPtr<Unknown> unknown = a.as<Unknown>();
        ASSERT_TRUE(unknown);
        EXPECT_FALSE(a.as<Dispatch>());
        ComPtr<Greeter> b = unknown.as<Greeter>();
        EXPECT_EQ(b.get(), a.get());
        EXPECT_EQ(b->answer(), 7);
        // raw starts non-null to prove that a failed QueryInterface clears the out pointer.
        void* raw = reinterpret_cast<void*>(1);
        EXPECT_EQ(a->QueryInterface(Dispatch::kIid, &raw), E_NOINTERFACE);
        EXPECT_EQ(raw, nullptr);
    }
    EXPECT_TRUE(gone);
}

class RegistryTest : public ::testing::Test {
  protected:
    // instance() has already scanned the normal module folder, so this call adds only test modules
    // not seen yet.
    static void SetUpTestSuite() { Registry::instance().scan(VTL_TEST_MODULE_FOLDER); }
};

TEST_F(RegistryTest, CreatesByClassIdAndListsWhatItFound) {
    Registry& registry = Registry::instance();
    ComPtr<Greeter> greeter;
    ASSERT_EQ(registry.create(kGreeter, &greeter), S_OK);
    EXPECT_EQ(greeter->answer(), 42);

    const auto byName = registry.findByName("Test Greeter Low");
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->clsid, kGreeterLow);
    EXPECT_EQ(byName->moduleName, "VtlComTestModule");

    const auto members = registry.classesInCategory(kCategory);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].name, "Test Greeter");  // higher merit first

    const std::string listing = registry.describe();
    EXPECT_NE(listing.find("VtlComTestModule"), std::string::npos) << listing;
    EXPECT_NE(listing.find("version 1.2.3.4"), std::string::npos) << listing;
    EXPECT_NE(listing.find("{6B2C0001-0000-4000-8000-0000000000B1}  \"Test Greeter\""),
              std::string::npos)
        << listing;
    // Every path is already in scannedFiles_, so nothing is loaded and the count is 0.
    EXPECT_EQ(registry.scan(VTL_TEST_MODULE_FOLDER), 0) << "a second scan loads nothing twice";
}

TEST_F(RegistryTest, AbsentClassesAndInterfacesFailCleanly) {
    Registry& registry = Registry::instance();
    ComPtr<Greeter> greeter;
    EXPECT_EQ(registry.create("{6B2C0001-0000-4000-8000-0000000000FF}"_guid, &greeter),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(greeter);
    ComPtr<Dispatch> dispatch;
    // The class exists but its object lacks Dispatch, so the QueryInterface failure passes through
    // create unchanged.
    EXPECT_EQ(registry.create(kGreeter, &dispatch), E_NOINTERFACE);
    EXPECT_FALSE(registry.findByName("No Such Filter"));
    // The null out pointer is rejected before any lookup happens.
    EXPECT_EQ(registry.create(kGreeter, Greeter::kIid, nullptr), E_POINTER);
}

TEST_F(RegistryTest, RemovedClassBehavesAsAbsent) {
    Registry& registry = Registry::instance();
    ASSERT_TRUE(registry.removeClass(kGreeterLow));
    ComPtr<Greeter> greeter;
    EXPECT_EQ(registry.create(kGreeterLow, &greeter), REGDB_E_CLASSNOTREG);
    // Only "Test Greeter" remains in the category after the removal.
    EXPECT_EQ(registry.classesInCategory(kCategory).size(), 1u);
}

TEST(Variant, ConvertsTheWayContainersExpect) {
    EXPECT_EQ(Variant(int16_t{-3}).toInt32(), -3);
    EXPECT_EQ(Variant(true).toInt32(), 1);
    EXPECT_TRUE(Variant(int32_t{2}).toBool());
    EXPECT_EQ(Variant("0x2B10").toInt32(), 0x2B10);
    // Trailing non-digits make the whole text convert to 0 rather than to the leading 12.
    EXPECT_EQ(Variant("12abc").toInt32(), 0);
    EXPECT_EQ(Variant(int32_t{1852}).toText(), "1852");
    EXPECT_EQ(Variant(Colour{0x808080}).toText(), "0x808080");
    EXPECT_EQ(Variant().toText(), "");
    // The value wraps to 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(Variant(int32_t{70000}).toInt16(), static_cast<int16_t>(70000));
}

// A control as later components write one: a DispatchMap behind invoke.
class Counter final : public ComObject<Dispatch, EventSource> {
  public:
    // dispid 1 Name is read-write and dispid 2 Count is read-only because it has no setter. Add
    // takes exactly one argument, and event 1 Changed carries one value.
    Counter() {
        map_.property(
                1, "Name", [this] { return Variant(name_); },
                [this](const Variant& v) { name_ = v.toText(); })
            .property(2, "Count", [this] { return Variant(count_); })
            .method(3, "Add", 1,
                    [this](std::span<const Variant> a) {
                        count_ += a[0].toInt32();
                        sinks_.fire(1, {Variant(count_)});
                        // Add 40 leaves count 40 and returns true. Add 60 reaches 100 and returns
                        // false, and each call fires Changed with the new count.
                        return Variant(count_ < 100);
                    })
            .event(1, "Changed", 1);
    }
    Result invoke(int32_t dispid, DispatchKind kind, std::span<const Variant> args,
                  Variant* result) override {
        // Argument-count and unknown-dispid checks happen inside DispatchMap; the test expects
        // DISP_E_BADPARAMCOUNT and DISP_E_MEMBERNOTFOUND from there.
        return map_.invoke(dispid, kind, args, result);
    }
    std::vector<DispatchMember> members() const override { return map_.members(); }
    Result advise(EventSink* sink) override { return sinks_.advise(sink); }
    Result unadvise(EventSink* sink) override { return sinks_.unadvise(sink); }

  private:
    DispatchMap map_;
    EventSinks sinks_;
    std::string name_ = "first";
    int32_t count_ = 0;
};

class CounterProxy : public DispatchProxy {
  public:
    using DispatchProxy::DispatchProxy;
    // As the test uses them, the macros give a getter named after the property and a set-prefixed
    // setter that returns a Result, both calling by dispid.
    VTL_DISPATCH_PROPERTY(std::string, Name, 1)
    VTL_DISPATCH_PROPERTY(int32_t, Count, 2)
    VTL_DISPATCH_METHOD(bool, Add, 3)
};

TEST(Dispatch, ProxyCallsByDispidAndEventsReachTheSink) {
    ComPtr<Counter> counter = makeObject<Counter>();
    CounterProxy proxy(counter);
    std::vector<int32_t> seen;
    auto handlers = makeObject<EventHandlers>();
    handlers->on(1, [&](std::span<const Variant> args) { seen.push_back(args[0].toInt32()); });
    ASSERT_EQ(counter->advise(handlers.get()), S_OK);

    EXPECT_EQ(proxy.Name(), "first");
    EXPECT_EQ(proxy.setName("second"), S_OK);
    EXPECT_EQ(proxy.Name(), "second");
    EXPECT_TRUE(proxy.Add(int32_t{40}));
    EXPECT_FALSE(proxy.Add(int32_t{60}));
    EXPECT_EQ(proxy.Count(), 100);
    // One Changed event per Add, carrying the counts 40 and 100.
    EXPECT_EQ(seen, (std::vector<int32_t>{40, 100}));

    // The boundary reports misuse instead of guessing.
    EXPECT_EQ(proxy.setCount(5), DISP_E_MEMBERNOTFOUND);  // read-only
    // Add is called with none of its one required argument; call's status is read back through
    // lastResult.
    proxy.call(3, {});
    EXPECT_EQ(proxy.lastResult(), DISP_E_BADPARAMCOUNT);
    proxy.call(77, {});
    EXPECT_EQ(proxy.lastResult(), DISP_E_MEMBERNOTFOUND);

    ASSERT_EQ(counter->unadvise(handlers.get()), S_OK);
    // After unadvise the handler no longer runs, so seen stays at two entries. A second unadvise
    // of the same sink fails with E_INVALIDARG.
    proxy.Add(int32_t{1});
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(counter->unadvise(handlers.get()), E_INVALIDARG);
}

// Four threads each fire 200 events under their own dispid. Handlers run only when the test thread
// calls runPending, so none may run on a firing thread.
TEST(EventForwarder, EventsFromManyThreadsArriveOnTheHostThreadInOrder) {
    auto poster = std::make_shared<ManualPoster>();
    const auto host = std::this_thread::get_id();
    std::map<int32_t, std::vector<int32_t>> byThread;
    bool offThread = false;
    auto handlers = makeObject<EventHandlers>();
    for (int32_t t = 0; t < 4; ++t) {
        handlers->on(t, [&, t](std::span<const Variant> args) {
            offThread |= std::this_thread::get_id() != host;
            byThread[t].push_back(args[0].toInt32());
        });
    }
    auto forwarder = makeObject<EventForwarder>(handlers, poster);
    constexpr int kPerThread = 200;
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int32_t i = 0; i < kPerThread; ++i) {
                Variant arg(i);
                forwarder->fire(t, {&arg, 1});
            }
        });
    }
    int total = 0;
    auto allDone = [&] {
        for (int32_t t = 0; t < 4; ++t) {
            if (byThread[t].size() != kPerThread) return false;
        }
        return true;
    };
    // Drains in rounds of up to 10 ms, at most 500 rounds, while the threads are still firing.
    // After the joins, one last runPending delivers anything left over.
    for (int spins = 0; spins < 500 && !allDone(); ++spins) {
        total += poster->runPending(std::chrono::milliseconds(10));
    }
    for (auto& th : threads)
        th.join();
    poster->runPending();
    EXPECT_FALSE(offThread);
    for (int32_t t = 0; t < 4; ++t) {
        ASSERT_EQ(byThread[t].size(), size_t{kPerThread});
        for (int32_t i = 0; i < kPerThread; ++i)
            EXPECT_EQ(byThread[t][i], i);
    }
    // The forwarder must report that no events were dropped.
    EXPECT_EQ(forwarder->dropped(), 0u);
}

}  // namespace
