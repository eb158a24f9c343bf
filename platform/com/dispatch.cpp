/*
 * DispatchMap answers Dispatch::invoke from a table keyed by member kind and DISPID, so a property
 * and a method may share a DISPID without clashing. EventSinks and EventHandlers each take what
 * they need under their mutex, then call the sink or handler after releasing it. A sink or handler
 * may therefore call back into the same object without deadlocking. DispatchProxy is the host-side
 * caller: every call stores its Result in lastResult_ and hands back an empty Variant on failure.
 */
#include "platform/com/dispatch.h"

#include <algorithm>

namespace vtl::com {

// operator[] creates the entry or reuses it, so registering the same DISPID twice replaces the
// earlier getter and putter. readOnly is derived from the putter being empty.
DispatchMap& DispatchMap::property(int32_t dispid, std::string name, Getter get, Putter put) {
    Entry& e = entries_[{static_cast<int>(MemberKind::Property), dispid}];
    e.member = {dispid, std::move(name), MemberKind::Property, 0, !put};
    e.get = std::move(get);
    e.put = std::move(put);
    return *this;
}

DispatchMap& DispatchMap::method(int32_t dispid, std::string name, int argumentCount, Method call) {
    Entry& e = entries_[{static_cast<int>(MemberKind::Method), dispid}];
    e.member = {dispid, std::move(name), MemberKind::Method, argumentCount, false};
    e.call = std::move(call);
    return *this;
}

// Event entries are listed by members() and find(), but invoke never reaches them, because it only
// looks up Method or Property keys.
DispatchMap& DispatchMap::event(int32_t dispid, std::string name, int argumentCount) {
    Entry& e = entries_[{static_cast<int>(MemberKind::Event), dispid}];
    e.member = {dispid, std::move(name), MemberKind::Event, argumentCount, false};
    return *this;
}

Result DispatchMap::invoke(int32_t dispid, DispatchKind kind, std::span<const Variant> args,
                           Variant* result) const {
    // Get and Put both look up the Property entry, so one DISPID serves reading and writing.
    const MemberKind wanted =
        kind == DispatchKind::Method ? MemberKind::Method : MemberKind::Property;
    const auto it = entries_.find({static_cast<int>(wanted), dispid});
    if (it == entries_.end()) return DISP_E_MEMBERNOTFOUND;
    const Entry& e = it->second;
    switch (kind) {
        case DispatchKind::Get:
            if (!args.empty()) return DISP_E_BADPARAMCOUNT;
            if (result) *result = e.get();
            return S_OK;
        case DispatchKind::Put:
            // A read-only property reports a missing member rather than a parameter error, even
            // when the argument count is also wrong.
            if (!e.put) return DISP_E_MEMBERNOTFOUND;
            if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
            e.put(args[0]);
            return S_OK;
        case DispatchKind::Method: {
            // The count must match exactly. A method registered with 2 arguments rejects both 1
            // and 3 arguments.
            if (static_cast<int>(args.size()) != e.member.argumentCount)
                return DISP_E_BADPARAMCOUNT;
            Variant value = e.call(args);
            if (result) *result = std::move(value);
            return S_OK;
        }
    }
    // Reached only for a kind outside the three enumerators, for example a combined value such as
    // 6 (Get|Put) cast into DispatchKind.
    return E_INVALIDARG;
}

std::vector<DispatchMember> DispatchMap::members() const {
    std::vector<DispatchMember> list;
    // Map order is by kind and then DISPID, so the list gives properties first, then methods, then
    // events, each in ascending DISPID.
    for (const auto& [key, e] : entries_)
        list.push_back(e.member);
    return list;
}

// A linear scan in map order: when a property and a method share a name, the property is returned.
const DispatchMember* DispatchMap::find(std::string_view name) const {
    for (const auto& [key, e] : entries_) {
        if (e.member.name == name) return &e.member;
    }
    return nullptr;
}

// Duplicates are not checked. A sink advised twice receives each event twice, and each unadvise
// removes only one of its entries.
Result EventSinks::advise(EventSink* sink) {
    if (!sink) return E_POINTER;
    std::lock_guard lock(mutex_);
    sinks_.emplace_back(sink);
    return S_OK;
}

Result EventSinks::unadvise(EventSink* sink) {
    // The removed reference is moved here so that its release, and any destructor it triggers,
    // runs after the lock is dropped.
    std::vector<ComPtr<EventSink>> removed;  // released outside the lock
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(sinks_.begin(), sinks_.end(),
                               [&](const ComPtr<EventSink>& s) { return s.get() == sink; });
        if (it == sinks_.end()) return E_INVALIDARG;
        removed.push_back(std::move(*it));
        sinks_.erase(it);
    }
    return S_OK;
}

void EventSinks::fire(int32_t dispid, std::initializer_list<Variant> args) const {
    fire(dispid, std::span<const Variant>(args.begin(), args.size()));
}

// fire() works from a copy of the sink list. A sink unadvised while fire() is running may still
// receive this event, and a sink advised meanwhile misses it.
void EventSinks::fire(int32_t dispid, std::span<const Variant> args) const {
    std::vector<ComPtr<EventSink>> sinks;
    {
        std::lock_guard lock(mutex_);
        sinks = sinks_;
    }
    for (const auto& sink : sinks)
        sink->fire(dispid, args);
}

bool EventSinks::empty() const {
    std::lock_guard lock(mutex_);
    return sinks_.empty();
}

Variant DispatchProxy::get(int32_t dispid) const {
    Variant value;
    // Without a target, the call returns E_POINTER and the value stays empty.
    lastResult_ = target_ ? target_->invoke(dispid, DispatchKind::Get, {}, &value) : E_POINTER;
    return succeeded(lastResult_) ? value : Variant();
}

Result DispatchProxy::put(int32_t dispid, const Variant& value) {
    lastResult_ =
        target_ ? target_->invoke(dispid, DispatchKind::Put, {&value, 1}, nullptr) : E_POINTER;
    return lastResult_;
}

Variant DispatchProxy::call(int32_t dispid, std::initializer_list<Variant> args) {
    Variant value;
    lastResult_ = target_
                      ? target_->invoke(dispid, DispatchKind::Method,
                                        std::span<const Variant>(args.begin(), args.size()), &value)
                      : E_POINTER;
    return succeeded(lastResult_) ? value : Variant();
}

EventHandlers& EventHandlers::on(int32_t dispid, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[dispid] = std::move(handler);
    return *this;
}

// A dispid with no handler is ignored. The handler is copied out of the map, so it may call on()
// or fire() itself without deadlocking.
void EventHandlers::fire(int32_t dispid, std::span<const Variant> args) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        const auto it = handlers_.find(dispid);
        if (it == handlers_.end()) return;
        handler = it->second;
    }
    handler(args);
}

}  // namespace vtl::com
