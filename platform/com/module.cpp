/*
 * Turns a module's class table into objects. getClassObject stops at the first entry whose clsid
 * matches and that has a create function. A request for the ClassFactory interface gets that
 * function wrapped in a Factory; any other interface is passed straight to create.
 */
#include "platform/com/module.h"

namespace vtl::com {
namespace {

class Factory final : public ComObject<ClassFactory> {
  public:
    explicit Factory(CreateFunction create) : create_(create) {}
    Result CreateInstance(const Guid& iid, void** out) override { return create_(iid, out); }

  private:
    CreateFunction create_;
};

}  // namespace

Result getClassObject(std::span<const ClassInfo> classes, const Guid& clsid, const Guid& iid,
                      void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (const ClassInfo& info : classes) {
        if (info.clsid != clsid || !info.create) continue;
        if (iid != ClassFactory::kIid) return info.create(iid, out);
        try {
            return makeObject<Factory>(info.create)->QueryInterface(iid, out);
        } catch (...) {
            // Every exception from making the Factory, not only bad_alloc, is reported as
            // E_OUTOFMEMORY.
            return E_OUTOFMEMORY;
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace vtl::com
