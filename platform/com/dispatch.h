#pragma once
// Properties, methods and events by DISPID. A control implements Dispatch
// (usually through a DispatchMap) and fires events to the EventSinks its host
// advised; a host talks to it through a typed proxy:
//
//   class ViewerProxy : public vtl::com::DispatchProxy {
//   public:
//       using DispatchProxy::DispatchProxy;
//       VTL_DISPATCH_PROPERTY(std::string, CameraName, prop::CameraName)
//       VTL_DISPATCH_METHOD(bool, Preview, method::Preview)
//   };
//   viewer.Preview();  viewer.setCameraName("gate");
//
// so host code reads like the control's own interface while the boundary
// stays a DISPID table that tests can drive row by row. Controls on the
// control kit get both sides from their member table
// (controls/common/member_table.h).

#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace vtl::com {

enum class DispatchKind : uint32_t { Method = 1, Get = 2, Put = 4 };
enum class MemberKind : int { Property = 0, Method = 1, Event = 2 };

struct DispatchMember {
    int32_t dispid = 0;
    std::string name;
    MemberKind kind = MemberKind::Property;
    int argumentCount = 0;  // methods and events
    bool readOnly = false;  // properties
};

class Dispatch : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C00-0000-4000-8000-000000000002}"_guid;
    // Get: no arguments, the value in `result`. Put: one argument. Method:
    // the arguments in declaration order, the return value in `result`
    // (which may be null when the caller does not want it).
    virtual Result invoke(int32_t dispid, DispatchKind kind, std::span<const Variant> args,
                          Variant* result) = 0;               // slot 3
    virtual std::vector<DispatchMember> members() const = 0;  // slot 4
};

class EventSink : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C00-0000-4000-8000-000000000003}"_guid;
    // Arguments are valid only during the call (a Pointer argument borrows).
    virtual void fire(int32_t dispid, std::span<const Variant> args) = 0;  // slot 3
};

class EventSource : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C00-0000-4000-8000-000000000004}"_guid;
    virtual Result advise(EventSink* sink) = 0;    // slot 3
    virtual Result unadvise(EventSink* sink) = 0;  // slot 4
};

// A control's persisted properties as its container saves and loads them:
// by persisted name, each load applying what setting the property does.
struct NamedValue {
    std::string name;
    Variant value;
    friend bool operator==(const NamedValue&, const NamedValue&) = default;
};

class PersistProperties : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C00-0000-4000-8000-000000000007}"_guid;
    virtual Result Save(std::vector<NamedValue>* values) = 0;  // slot 3
    // Names the control does not persist are skipped.
    virtual Result Load(std::span<const NamedValue> values) = 0;  // slot 4
};

// Control side: the table behind Dispatch::invoke.
class DispatchMap {
  public:
    using Getter = std::function<Variant()>;
    using Putter = std::function<void(const Variant&)>;
    using Method = std::function<Variant(std::span<const Variant>)>;

    // A property without a putter is read-only (Put gives DISP_E_MEMBERNOTFOUND).
    DispatchMap& property(int32_t dispid, std::string name, Getter get, Putter put = {});
    DispatchMap& method(int32_t dispid, std::string name, int argumentCount, Method call);
    DispatchMap& event(int32_t dispid, std::string name, int argumentCount);

    Result invoke(int32_t dispid, DispatchKind kind, std::span<const Variant> args,
                  Variant* result) const;
    std::vector<DispatchMember> members() const;
    const DispatchMember* find(std::string_view name) const;

  private:
    struct Entry {
        DispatchMember member;
        Getter get;
        Putter put;
        Method call;
    };
    std::map<std::pair<int, int32_t>, Entry> entries_;  // by (member kind, DISPID)
};

// Control side: the advised sinks. fire() may be called from any thread; it
// calls the sinks outside its lock.
class EventSinks {
  public:
    Result advise(EventSink* sink);
    Result unadvise(EventSink* sink);
    void fire(int32_t dispid, std::initializer_list<Variant> args) const;
    void fire(int32_t dispid, std::span<const Variant> args) const;
    bool empty() const;

  private:
    mutable std::mutex mutex_;
    std::vector<ComPtr<EventSink>> sinks_;  // guarded by mutex_
};

// Host side: typed access to a Dispatch. A failed call leaves its result in
// lastResult() and returns an empty Variant (0, false, "").
class DispatchProxy {
  public:
    DispatchProxy() = default;
    explicit DispatchProxy(ComPtr<Dispatch> target) : target_(std::move(target)) {}

    Dispatch* target() const { return target_.get(); }
    Result lastResult() const { return lastResult_; }

    Variant get(int32_t dispid) const;
    Result put(int32_t dispid, const Variant& value);
    Variant call(int32_t dispid, std::initializer_list<Variant> args);

  private:
    ComPtr<Dispatch> target_;
    mutable Result lastResult_ = S_OK;
};

// Host side: an EventSink that hands each DISPID to its handler, on the
// thread the event arrives on (wrap it in an EventForwarder to move it to the
// host's thread).
class EventHandlers final : public ComObject<EventSink> {
  public:
    using Handler = std::function<void(std::span<const Variant>)>;
    EventHandlers& on(int32_t dispid, Handler handler);
    void fire(int32_t dispid, std::span<const Variant> args) override;

  private:
    std::mutex mutex_;
    std::map<int32_t, Handler> handlers_;  // guarded by mutex_; handlers run outside it
};

}  // namespace vtl::com

#define VTL_DISPATCH_PROPERTY(Type, Name, dispid)       \
    Type Name() const {                                 \
        return get(dispid).template as<Type>();         \
    }                                                   \
    ::vtl::com::Result set##Name(const Type& value) {   \
        return put(dispid, ::vtl::com::Variant(value)); \
    }

#define VTL_DISPATCH_METHOD(Type, Name, dispid)                                      \
    template <class... Args>                                                         \
    Type Name(const Args&... args) {                                                 \
        if constexpr (std::is_void_v<Type>) {                                        \
            call(dispid, {::vtl::com::Variant(args)...});                            \
        } else {                                                                     \
            return call(dispid, {::vtl::com::Variant(args)...}).template as<Type>(); \
        }                                                                            \
    }
