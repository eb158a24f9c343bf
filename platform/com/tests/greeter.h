#pragma once
// The interface the registry test module offers. Interfaces shared across
// modules must not live in an anonymous namespace: the compiler would assume
// it sees every implementation and call them directly.
#include "platform/com/unknown.h"

namespace vtl::com::test {

class Greeter : public Unknown {
  public:
    static constexpr Guid kIid = "{6B2C0001-0000-4000-8000-0000000000A1}"_guid;
    virtual int answer() = 0;
};

}  // namespace vtl::com::test
