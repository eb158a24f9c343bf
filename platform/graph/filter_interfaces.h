#pragma once
// A filter that offers interfaces of its own beside Filter: one place for
// the Unknown slots every such interface inherits (they all answer for the
// filter's one object) and for finding each interface by id.

#include "platform/graph/base_filter.h"

namespace vtl::graph {

template <class... Interfaces>
class FilterWithInterfaces : public BaseFilter, public Interfaces... {
  public:
    Result QueryInterface(const Guid& iid, void** out) override {
        return BaseFilter::QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return BaseFilter::AddRef(); }
    uint32_t Release() override { return BaseFilter::Release(); }

  protected:
    using BaseFilter::BaseFilter;

    void* findInterface(const Guid& iid) override {
        void* found = nullptr;
        auto offer = [&]<class I>() {
            if (!found && com::detail::interfaceMatches<I>(iid)) found = static_cast<I*>(this);
        };
        (offer.template operator()<Interfaces>(), ...);
        return found ? found : BaseFilter::findInterface(iid);
    }
};

}  // namespace vtl::graph
