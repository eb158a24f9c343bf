#pragma once
// The root of every interface: QueryInterface / AddRef / Release, the smart
// pointer that holds interfaces, and the base that implements the three slots
// for an object. Interfaces are abstract classes whose virtual methods follow
// their documented slot order after these three. An interface that crosses a
// module boundary must have external linkage (never an anonymous namespace):
// the compiler would take the implementations it sees for the only ones and
// call them directly, bypassing the object a module handed out.

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/com/guid.h"
#include "platform/com/result.h"

namespace vtl::com {

class Unknown {
  public:
    static constexpr Guid kIid = "{56544C00-0000-4000-8000-000000000000}"_guid;

    virtual Result QueryInterface(const Guid& iid, void** out) = 0;  // slot 0
    virtual uint32_t AddRef() = 0;                                   // slot 1
    virtual uint32_t Release() = 0;                                  // slot 2

  protected:
    // Objects end through Release, never through delete on an interface.
    ~Unknown() = default;
};

// Holds one reference. Constructing from a raw pointer adds a reference;
// adopt() takes over one the caller already owns.
template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> ComPtr(const ComPtr<U>& other) : ComPtr(other.get()) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> ComPtr(ComPtr<U>&& other)
    noexcept : p_(other.detach()) {}
    ~ComPtr() { reset(); }

    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    static ComPtr adopt(T* p) {
        ComPtr result;
        result.p_ = p;
        return result;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    T* detach() { return std::exchange(p_, nullptr); }
    // For out parameters: releases what is held and hands out the slot.
    T** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    // QueryInterface for U; empty when the object does not offer it.
    template <class U>
    ComPtr<U> as() const {
        ComPtr<U> result;
        if (p_) p_->QueryInterface(U::kIid, result.putVoid());
        return result;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

  private:
    T* p_ = nullptr;
};

// Writes an interface pointer with a new reference into an out parameter.
template <class T>
Result giveOut(T* object, T** out) {
    if (!out) return E_POINTER;
    *out = object;
    if (object) object->AddRef();
    return object ? S_OK : E_FAIL;
}

namespace detail {
template <class I>
bool interfaceMatches(const Guid& iid) {
    if (iid == I::kIid) return true;
    if constexpr (requires { typename I::BaseInterface; }) {
        return interfaceMatches<typename I::BaseInterface>(iid);
    }
    return false;
}
}  // namespace detail

// Implements the three Unknown slots for an object offering `Interfaces`
// (an interface naming `using BaseInterface = X;` is also found under X's id).
// The count starts at 0: makeObject() hands out the first reference.
template <class First, class... Rest>
class ComObject : public First, public Rest... {
  public:
    Result QueryInterface(const Guid& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = findInterface(iid);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override {
        const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

  protected:
    ComObject() = default;
    virtual ~ComObject() = default;

    // Derived objects offering further interfaces extend this and fall back to it.
    virtual void* findInterface(const Guid& iid) {
        if (iid == Unknown::kIid) return static_cast<Unknown*>(static_cast<First*>(this));
        void* found = nullptr;
        auto offer = [&]<class I>() {
            if (!found && detail::interfaceMatches<I>(iid)) found = static_cast<I*>(this);
        };
        offer.template operator()<First>();
        (offer.template operator()<Rest>(), ...);
        return found;
    }

  private:
    std::atomic<uint32_t> refs_{0};
};

template <class T, class... Args>
ComPtr<T> makeObject(Args&&... args) {
    return ComPtr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace vtl::com
