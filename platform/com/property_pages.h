#pragma once
// Objects with settings pages (filters, pins, controls) name the page classes
// a host may show for them, in the order the host should show them.

#include <vector>

#include "platform/com/unknown.h"

namespace vtl::com {

class SpecifyPropertyPages : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C00-0000-4000-8000-000000000006}"_guid;
    virtual Result GetPages(std::vector<Guid>* pages) = 0;  // slot 3
};

}  // namespace vtl::com
