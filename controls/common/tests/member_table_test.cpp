// A small control declared from its member table alone: every row shows up
// in get, put, the dispatch map (by name), persistence and the typed proxy,
// and the hooks run for a container's write and for a loaded value alike.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "controls/common/member_table.h"
#include "platform/com/host_thread.h"
#include "platform/com/posting_link.h"

namespace vtl::control::testing {
namespace {

// `Added` stands for a property a later change adds: it is written here and
// nowhere else, yet the tests below reach it through every path.
#define TINY_PROPERTIES(P)                                      \
    P(1, Level, int32_t, 5, "level", &Self::changed)            \
    P(2, Label, std::string, {"none"}, nullptr, nullptr)        \
    P(3, Tint, ::vtl::com::Colour, {0x808080}, "Tint", nullptr) \
    P(4, Added, int16_t, 7, "AddedPersisted", &Self::changed)
#define TINY_METHODS(M)              \
    M(10, Reset, bool, &Self::Reset) \
    M(11, Join, std::string, &Self::Join)
#define TINY_EVENTS(E) E(1, Changed, int32_t) VTL_CONTROL_STOCK_EVENTS(E)

VTL_CONTROL_IDS(TINY_PROPERTIES, TINY_METHODS, TINY_EVENTS)
VTL_CONTROL_STORAGE(TinyProperties, TINY_PROPERTIES)

class Tiny {
  public:
    using Table = MemberTable<Tiny, TinyProperties>;
    static const Table& table() {
        using Self = Tiny;
        static const Table rows =
            VTL_CONTROL_TABLE(TinyProperties, TINY_PROPERTIES, TINY_METHODS, TINY_EVENTS);
        return rows;
    }
    com::DispatchMap map() {
        return table().dispatchMap(
            *this, [this](int32_t id) { return table().get(p, id); },
            [this](int32_t id, const com::Variant& v) { table().put(*this, p, id, v); });
    }

    TinyProperties p;
    std::vector<int32_t> hooks;
    com::EventSinks sinks;

  private:
    void changed(int32_t dispid) {
        hooks.push_back(dispid);
        fire(sinks, event::Changed, dispid);
    }
    bool Reset() {
        p = {};
        return true;
    }
    std::string Join(const std::string& a, int16_t times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += a;
        return out;
    }
};

class TinyObject final : public com::ComObject<com::Dispatch> {
  public:
    com::Result invoke(int32_t dispid, com::DispatchKind kind, std::span<const com::Variant> args,
                       com::Variant* result) override {
        return map_.invoke(dispid, kind, args, result);
    }
    std::vector<com::DispatchMember> members() const override { return map_.members(); }
    Tiny tiny;

  private:
    com::DispatchMap map_ = tiny.map();
};

class TinyProxy : public com::DispatchProxy {
  public:
    using DispatchProxy::DispatchProxy;
    VTL_CONTROL_PROXY(TINY_PROPERTIES, TINY_METHODS)
};

TEST(MemberTable, EveryRowReachesGetPutDispatchPersistenceAndTheProxy) {
    auto object = com::makeObject<TinyObject>();
    Tiny& tiny = object->tiny;
    TinyProxy proxy(object);

    // Initial values from the rows, read through the proxy.
    EXPECT_EQ(proxy.Level(), 5);
    EXPECT_EQ(proxy.Label(), "none");
    EXPECT_EQ(proxy.Tint(), com::Colour{0x808080});
    EXPECT_EQ(proxy.Added(), 7);
    EXPECT_EQ(prop::Added, 4);

    // Put converts to the row's type and runs the hook after storing.
    EXPECT_EQ(proxy.setAdded(int16_t{42}), com::S_OK);
    EXPECT_EQ(tiny.p.Added, 42);
    EXPECT_EQ(proxy.setLabel("x"), com::S_OK);
    EXPECT_EQ(tiny.hooks, std::vector<int32_t>{prop::Added});
    EXPECT_EQ(Tiny::table().get(tiny.p, prop::Added), com::Variant(int16_t{42}));
    EXPECT_TRUE(Tiny::table().get(tiny.p, 99).isEmpty());
    EXPECT_FALSE(Tiny::table().put(tiny, tiny.p, 99, com::Variant(int32_t{1})));

    // Dispatch by name, as a script host finds members.
    const std::vector<com::DispatchMember> members = object->members();
    auto named = [&](const std::string& name, com::MemberKind kind) -> const com::DispatchMember* {
        for (const auto& m : members) {
            if (m.name == name && m.kind == kind) return &m;
        }
        return nullptr;
    };
    ASSERT_NE(named("Added", com::MemberKind::Property), nullptr);
    EXPECT_EQ(named("Added", com::MemberKind::Property)->dispid, 4);
    ASSERT_NE(named("Join", com::MemberKind::Method), nullptr);
    EXPECT_EQ(named("Join", com::MemberKind::Method)->argumentCount, 2);
    ASSERT_NE(named("Changed", com::MemberKind::Event), nullptr);
    EXPECT_EQ(named("Changed", com::MemberKind::Event)->argumentCount, 1);
    EXPECT_EQ(named("KeyUp", com::MemberKind::Event)->dispid, -604);
    EXPECT_EQ(named("MouseDown", com::MemberKind::Event)->argumentCount, 4);

    // Methods convert their arguments from what a container sends.
    EXPECT_EQ(proxy.Join("ab", int32_t{3}), "ababab");
    EXPECT_EQ(proxy.Join("ab"), "") << "a wrong count fails and reads empty";
    EXPECT_EQ(proxy.lastResult(), com::DISP_E_BADPARAMCOUNT);
    EXPECT_TRUE(proxy.Reset());
    EXPECT_EQ(proxy.Added(), 7);

    // Persistence: only rows with a persisted name, under that name; loading
    // applies the hooks and skips names the control does not persist.
    tiny.p.Added = 9;
    tiny.p.Tint = com::Colour{0x0000FF};
    const std::vector<com::NamedValue> saved = Tiny::table().save(tiny.p);
    EXPECT_EQ(saved, (std::vector<com::NamedValue>{{"level", com::Variant(int32_t{5})},
                                                   {"Tint", com::Variant(com::Colour{0x0000FF})},
                                                   {"AddedPersisted", com::Variant(int16_t{9})}}));
    Tiny fresh;
    const com::NamedValue loaded[] = {{"AddedPersisted", com::Variant("11")},
                                      {"Label", com::Variant("not persisted")}};
    Tiny::table().load(fresh, fresh.p, loaded);
    EXPECT_EQ(fresh.p.Added, 11);
    EXPECT_EQ(fresh.p.Label, "none");
    EXPECT_EQ(fresh.hooks, std::vector<int32_t>{prop::Added});
    EXPECT_TRUE(Tiny::table().persists());
}

TEST(MemberTable, EventsAreFiredWithTheirDeclaredTypes) {
    Tiny tiny;
    std::vector<std::pair<int32_t, std::vector<com::Variant>>> fired;
    auto handlers = com::makeObject<com::EventHandlers>();
    handlers->on(event::Changed, [&](std::span<const com::Variant> a) {
        fired.push_back({event::Changed, {a.begin(), a.end()}});
    });
    handlers->on(stock::KeyUp, [&](std::span<const com::Variant> a) {
        fired.push_back({stock::KeyUp, {a.begin(), a.end()}});
    });
    tiny.sinks.advise(handlers.get());
    tiny.table().put(tiny, tiny.p, prop::Level, com::Variant("12"));
    int16_t key = 'F';
    fire(tiny.sinks, stock::KeyUp, com::Pointer{&key, sizeof key}, int16_t{1});
    // fire(tiny.sinks, event::Changed, int16_t{1}) does not compile: the
    // event takes a 32-bit value.
    static_assert(!detail::Arguments<int32_t>::match<int16_t>());
    static_assert(detail::Arguments<int32_t>::match<const int32_t&>());
    static_assert(!detail::Arguments<int32_t, bool>::match<int32_t>());
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].second, std::vector<com::Variant>{com::Variant(int32_t{prop::Level})});
    EXPECT_EQ(fired[1].second.size(), 2u);
    tiny.sinks.unadvise(handlers.get());
}

TEST(PostingLink, RunsPostedWorkOnThePosterUntilCut) {
    auto poster = std::make_shared<com::ManualPoster>();
    std::vector<uint32_t> messages;
    int calls = 0;
    auto link = com::makeObject<com::PostingLink>(
        poster, [&](uint32_t message, intptr_t, intptr_t) { messages.push_back(message); });
    std::thread([&] {
        link->postMessage(1025, 0, 0);
        link->post([&] { ++calls; });
    }).join();
    EXPECT_TRUE(messages.empty()) << "nothing runs on the posting thread";
    poster->runPending();
    EXPECT_EQ(messages, std::vector<uint32_t>{1025});
    EXPECT_EQ(calls, 1);

    // Posted before the cut, run after it: dropped, as is anything later.
    link->postMessage(1026, 0, 0);
    link->post([&] { ++calls; });
    link->cut();
    link->postMessage(1027, 0, 0);
    poster->runPending();
    EXPECT_EQ(messages, std::vector<uint32_t>{1025});
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(link->isCut());
}

}  // namespace
}  // namespace vtl::control::testing
