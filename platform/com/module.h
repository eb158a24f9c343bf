#pragma once
// What a module (a filter or control library loaded at run time) exports, and
// the helpers that make writing one a single table of classes:
//
//   constexpr vtl::com::ClassInfo kClasses[] = {
//       vtl::com::classInfo<NullRenderer>(kNullRendererClsid, "Null Renderer", kMeritDoNotUse,
//                                         kFilterCategories),
//   };
//   VTL_MODULE(kModule, kClasses)   // kModule: a vtl::com::ModuleInfo without classes
//
// Every module exports two functions with C linkage:
//   Result vtlGetClassObject(const Guid* clsid, const Guid* iid, void** out)
//   const ModuleInfo* vtlModuleInfo()

#include <cstdint>
#include <exception>
#include <span>

#include "platform/com/unknown.h"

namespace vtl::com {

// Raised when the layout of ModuleInfo or ClassInfo changes; modules built
// against another layout are skipped by the registry.
constexpr uint32_t kModuleAbiVersion = 1;

class ClassFactory : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C00-0000-4000-8000-000000000001}"_guid;
    virtual Result CreateInstance(const Guid& iid, void** out) = 0;  // slot 3
};

// A (major type, subtype) pair a filter registers for one of its pins, so that
// automatic graph building tries it only where it can fit. A null subtype
// matches every subtype of the major type.
struct TypePair {
    Guid majorType;
    Guid subtype;
};

using CreateFunction = Result (*)(const Guid& iid, void** out);

struct ClassInfo {
    Guid clsid;
    const char* name = "";  // the registered ("friendly") name
    uint32_t merit = 0;
    const Guid* categories = nullptr;
    uint32_t categoryCount = 0;
    const TypePair* inputTypes = nullptr;  // none registered: any input may fit
    uint32_t inputTypeCount = 0;
    CreateFunction create = nullptr;  // used by the module's own vtlGetClassObject
};

// One field of the module's version resource, as an about box lists it
// ("FileVersion", "1.0.0.1").
struct VersionField {
    const char* name;
    const char* value;
};

struct ModuleInfo {
    uint32_t abiVersion = kModuleAbiVersion;
    const char* name = "";
    const VersionField* versionFields = nullptr;
    uint32_t versionFieldCount = 0;
    const ClassInfo* classes = nullptr;
    uint32_t classCount = 0;
};

using GetClassObjectFunction = Result (*)(const Guid* clsid, const Guid* iid, void** out);
using ModuleInfoFunction = const ModuleInfo* (*)();

// Creates a T (default-constructed) and asks it for `iid`. No exception
// leaves a module.
template <class T>
Result createInstance(const Guid& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
        ComPtr<T> object = makeObject<T>();
        return object->QueryInterface(iid, out);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

template <class T, size_t Categories>
constexpr ClassInfo classInfo(const Guid& clsid, const char* name, uint32_t merit,
                              const Guid (&categories)[Categories]) {
    ClassInfo info;
    info.clsid = clsid;
    info.name = name;
    info.merit = merit;
    info.categories = categories;
    info.categoryCount = Categories;
    info.create = &createInstance<T>;
    return info;
}

template <class T, size_t Categories, size_t Inputs>
constexpr ClassInfo classInfo(const Guid& clsid, const char* name, uint32_t merit,
                              const Guid (&categories)[Categories],
                              const TypePair (&inputTypes)[Inputs]) {
    ClassInfo info = classInfo<T>(clsid, name, merit, categories);
    info.inputTypes = inputTypes;
    info.inputTypeCount = Inputs;
    return info;
}

// The body of a module's vtlGetClassObject: a class factory for one of
// `classes`, or the object itself when `iid` is not the factory's.
Result getClassObject(std::span<const ClassInfo> classes, const Guid& clsid, const Guid& iid,
                      void** out);

}  // namespace vtl::com

#define VTL_MODULE(moduleInfo, classTable)                                                  \
    extern "C" __attribute__((visibility("default"))) const ::vtl::com::ModuleInfo*         \
    vtlModuleInfo() {                                                                       \
        static const ::vtl::com::ModuleInfo info = [] {                                     \
            ::vtl::com::ModuleInfo filled = (moduleInfo);                                   \
            filled.classes = (classTable);                                                  \
            filled.classCount = static_cast<uint32_t>(std::size(classTable));               \
            return filled;                                                                  \
        }();                                                                                \
        return &info;                                                                       \
    }                                                                                       \
    extern "C" __attribute__((visibility("default"))) ::vtl::com::Result vtlGetClassObject( \
        const ::vtl::com::Guid* clsid, const ::vtl::com::Guid* iid, void** out) {           \
        if (!clsid || !iid) return ::vtl::com::E_POINTER;                                   \
        return ::vtl::com::getClassObject(classTable, *clsid, *iid, out);                   \
    }
