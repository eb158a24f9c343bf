#pragma once
// One declarative table per control: every property, method and event in
// one row, from which come the ids, the stored values, get and put, the
// dispatch map, persistence and the host's typed proxy. A control lists its
// rows in three X-macros:
//
//   // DISPID, name, type, initial value, persisted name, on set
//   #define MY_PROPERTIES(P)
//       P(1, Colour, ::vtl::com::Colour, {0x808080}, "Colour", &Self::changed)
//       P(2, Label, std::string, {}, nullptr, nullptr)
//   // DISPID, name, return type, member function
//   #define MY_METHODS(M) M(3, Ping, bool, &Self::Ping)
//   // DISPID, name, argument types
//   #define MY_EVENTS(E) E(1, Pong, int32_t, std::string) VTL_CONTROL_STOCK_EVENTS(E)
//
//   (each row line ends in a backslash in the real list)
//
// and expands them once each where it needs them:
//
//   VTL_CONTROL_IDS(MY_PROPERTIES, MY_METHODS, MY_EVENTS)   // namespaces prop, method, event
//   VTL_CONTROL_STORAGE(MyProperties, MY_PROPERTIES)         // the stored values
//   class MyProxy : public com::DispatchProxy {              // the host's typed view
//       VTL_CONTROL_PROXY(MY_PROPERTIES, MY_METHODS)
//   };
//   // inside a member function of the owner, where `Self` names the owner:
//   static const auto table = VTL_CONTROL_TABLE(MyProperties, MY_PROPERTIES, MY_METHODS,
//   MY_EVENTS);
//
// `Self` names the owning class in the rows, so the table can reach its
// private hooks. An on-set hook is called with the DISPID after the value is
// stored, for a container's write and for a loaded persisted value alike.
// Events are typed: fire() accepts exactly the declared argument types.

#include <strings.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/com/dispatch.h"

namespace vtl::control {

// Method arguments and stored values converted from what a container sends.
template <class T>
T argumentAs(const com::Variant& v) {
    if constexpr (std::is_same_v<T, uint32_t>) {
        return static_cast<uint32_t>(v.toInt32());
    } else {
        return v.as<T>();
    }
}

template <class Owner, class Props>
struct PropertyRow {
    int32_t dispid;
    const char* name;
    const char* persisted;  // null: not persisted
    com::Variant (*get)(const Props&);
    void (*store)(Props&, const com::Variant&);
    void (Owner::*onSet)(int32_t dispid);  // null: storing is all
};

template <class Owner>
struct MethodRow {
    int32_t dispid;
    const char* name;
    int argumentCount;
    com::Variant (*call)(Owner&, std::span<const com::Variant>);
};

struct EventRow {
    int32_t dispid;
    const char* name;
    int argumentCount;
};

// A declared event: its DISPID and argument types. Converts to the DISPID,
// so it also serves as the number in switches and tests.
template <int32_t Id, class... Args>
struct Event {
    static constexpr int32_t dispid = Id;
    static constexpr int argumentCount = sizeof...(Args);
    constexpr operator int32_t() const { return Id; }
};

namespace detail {
template <class... Declared>
struct Arguments {
    template <class... Given>
    static constexpr bool match() {
        if constexpr (sizeof...(Given) != sizeof...(Declared)) {
            return false;
        } else {
            return (std::is_same_v<std::remove_cvref_t<Given>, Declared> && ...);
        }
    }
};

template <auto Function>
struct Invoker;

template <class Owner, class R, class... Params, R (Owner::*Function)(Params...)>
struct Invoker<Function> {
    using Self = Owner;
    using Result = R;
    static constexpr int argumentCount = sizeof...(Params);
    static com::Variant call(Owner& owner, std::span<const com::Variant> args) {
        return callWith(owner, args, std::index_sequence_for<Params...>{});
    }
    template <size_t... I>
    static com::Variant callWith(Owner& owner, std::span<const com::Variant> args,
                                 std::index_sequence<I...>) {
        if constexpr (std::is_void_v<R>) {
            (owner.*Function)(argumentAs<std::remove_cvref_t<Params>>(args[I])...);
            return {};
        } else {
            return com::Variant(
                (owner.*Function)(argumentAs<std::remove_cvref_t<Params>>(args[I])...));
        }
    }
};
}  // namespace detail

// A method's row; the table's return type must be the function's.
template <class Return, auto Function>
MethodRow<typename detail::Invoker<Function>::Self> methodRow(int32_t dispid, const char* name) {
    using Invoker = detail::Invoker<Function>;
    static_assert(std::is_same_v<Return, typename Invoker::Result>,
                  "the member table names another return type than the function has");
    return {dispid, name, Invoker::argumentCount, &Invoker::call};
}

// Fires `event` to `sinks` with exactly the declared argument types.
template <int32_t Id, class... Declared, class... Given>
void fire(const com::EventSinks& sinks, Event<Id, Declared...>, Given&&... args) {
    static_assert(detail::Arguments<Declared...>::template match<Given...>(),
                  "event fired with other argument types than declared");
    sinks.fire(Id, {com::Variant(std::forward<Given>(args))...});
}

template <class Owner, class Props>
class MemberTable {
  public:
    MemberTable(std::vector<PropertyRow<Owner, Props>> properties,
                std::vector<MethodRow<Owner>> methods, std::vector<EventRow> events)
        : properties_(std::move(properties)),
          methods_(std::move(methods)),
          events_(std::move(events)) {}

    const PropertyRow<Owner, Props>* property(int32_t dispid) const {
        for (const auto& row : properties_) {
            if (row.dispid == dispid) return &row;
        }
        return nullptr;
    }

    // An unknown DISPID reads as empty.
    com::Variant get(const Props& props, int32_t dispid) const {
        const auto* row = property(dispid);
        return row ? row->get(props) : com::Variant();
    }

    // Stores, then runs the row's hook. False for an unknown DISPID.
    bool put(Owner& owner, Props& props, int32_t dispid, const com::Variant& value) const {
        const auto* row = property(dispid);
        if (!row) return false;
        row->store(props, value);
        if (row->onSet) (owner.*(row->onSet))(dispid);
        return true;
    }

    std::vector<com::NamedValue> save(const Props& props) const {
        std::vector<com::NamedValue> values;
        for (const auto& row : properties_) {
            if (row.persisted) values.push_back({row.persisted, row.get(props)});
        }
        return values;
    }

    // Names match without regard to case, as in the suite's profile files.
    void load(Owner& owner, Props& props, std::span<const com::NamedValue> values) const {
        for (const auto& value : values) {
            for (const auto& row : properties_) {
                if (row.persisted && strcasecmp(value.name.c_str(), row.persisted) == 0)
                    put(owner, props, row.dispid, value.value);
            }
        }
    }

    bool persists() const {
        for (const auto& row : properties_) {
            if (row.persisted) return true;
        }
        return false;
    }

    // Every row bound to `owner`, which must outlive the map. Properties go
    // through `get`/`put` so an owner may wrap them (Put never fails visibly).
    com::DispatchMap dispatchMap(Owner& owner, std::function<com::Variant(int32_t)> get,
                                 std::function<void(int32_t, const com::Variant&)> put) const {
        com::DispatchMap map;
        for (const auto& row : properties_) {
            const int32_t id = row.dispid;
            map.property(
                id, row.name, [get, id] { return get(id); },
                [put, id](const com::Variant& v) { put(id, v); });
        }
        for (const auto& row : methods_) {
            map.method(row.dispid, row.name, row.argumentCount,
                       [&owner, call = row.call](std::span<const com::Variant> args) {
                           return call(owner, args);
                       });
        }
        for (const auto& row : events_)
            map.event(row.dispid, row.name, row.argumentCount);
        return map;
    }

  private:
    std::vector<PropertyRow<Owner, Props>> properties_;
    std::vector<MethodRow<Owner>> methods_;
    std::vector<EventRow> events_;
};

}  // namespace vtl::control

// The stock mouse and key events every control with a window raises: mouse
// (button, shift, x, y), key (key code by reference, shift).
#define VTL_CONTROL_STOCK_EVENTS(E)                        \
    E(-605, MouseDown, int16_t, int16_t, int32_t, int32_t) \
    E(-606, MouseMove, int16_t, int16_t, int32_t, int32_t) \
    E(-607, MouseUp, int16_t, int16_t, int32_t, int32_t)   \
    E(-602, KeyDown, ::vtl::com::Pointer, int16_t)         \
    E(-604, KeyUp, ::vtl::com::Pointer, int16_t)

#define VTL_CONTROL_EVENT_DECL_(dispid, Name, ...) \
    inline constexpr ::vtl::control::Event<dispid __VA_OPT__(, ) __VA_ARGS__> Name{};

namespace vtl::control::stock {
VTL_CONTROL_STOCK_EVENTS(VTL_CONTROL_EVENT_DECL_)
}  // namespace vtl::control::stock

#define VTL_CONTROL_ID_(dispid, Name, ...) Name = dispid,

// Namespaces `prop`, `method` (enums of DISPIDs) and `event` (typed events).
#define VTL_CONTROL_IDS(PROPERTIES, METHODS, EVENTS) \
    namespace prop {                                 \
    enum : int32_t { PROPERTIES(VTL_CONTROL_ID_) };  \
    }                                                \
    namespace method {                               \
    enum : int32_t { METHODS(VTL_CONTROL_ID_) };     \
    }                                                \
    namespace event {                                \
    EVENTS(VTL_CONTROL_EVENT_DECL_)                  \
    }

#define VTL_CONTROL_FIELD_(dispid, Name, Type, initial, ...) Type Name = initial;
#define VTL_CONTROL_STORAGE(Struct, PROPERTIES) \
    struct Struct {                             \
        PROPERTIES(VTL_CONTROL_FIELD_)          \
    };

#define VTL_CONTROL_PROXY_PROPERTY_(dispid, Name, Type, ...) \
    VTL_DISPATCH_PROPERTY(Type, Name, prop::Name)
#define VTL_CONTROL_PROXY_METHOD_(dispid, Name, Return, ...) \
    VTL_DISPATCH_METHOD(Return, Name, method::Name)
// Inside a class derived from com::DispatchProxy, beside the `prop` and
// `method` namespaces.
#define VTL_CONTROL_PROXY(PROPERTIES, METHODS) \
    PROPERTIES(VTL_CONTROL_PROXY_PROPERTY_)    \
    METHODS(VTL_CONTROL_PROXY_METHOD_)

#define VTL_CONTROL_PROPERTY_ROW_(dispid, Name, Type, initial, persisted, onSet) \
    ::vtl::control::PropertyRow<Self, VtlProps_>{                                \
        dispid,                                                                  \
        #Name,                                                                   \
        persisted,                                                               \
        [](const VtlProps_& p) { return ::vtl::com::Variant(p.Name); },          \
        [](VtlProps_& p, const ::vtl::com::Variant& v) {                         \
            p.Name = ::vtl::control::argumentAs<Type>(v);                        \
        },                                                                       \
        onSet},
#define VTL_CONTROL_METHOD_ROW_(dispid, Name, Return, function) \
    ::vtl::control::methodRow<Return, function>(dispid, #Name),
#define VTL_CONTROL_EVENT_ROW_(dispid, Name, ...) \
    ::vtl::control::EventRow{dispid, #Name, event::Name.argumentCount},

// The table itself; `Self` must name the owner where this is expanded.
#define VTL_CONTROL_TABLE(Props, PROPERTIES, METHODS, EVENTS)                            \
    [] {                                                                                 \
        using VtlProps_ = Props;                                                         \
        return ::vtl::control::MemberTable<Self, VtlProps_>(                             \
            {PROPERTIES(VTL_CONTROL_PROPERTY_ROW_)}, {METHODS(VTL_CONTROL_METHOD_ROW_)}, \
            {EVENTS(VTL_CONTROL_EVENT_ROW_)});                                           \
    }()
