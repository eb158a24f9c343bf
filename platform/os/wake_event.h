#pragma once
// A flag one thread sleeps on beside other descriptors (its fd goes into a
// poll set) and any other thread raises to wake it.

#include "platform/os/unique_fd.h"

namespace vtl::os {

class WakeEvent {
  public:
    WakeEvent();  // throws std::system_error when the kernel has no eventfd to spare
    // Any thread: wakes a poll on fd() now, or the next one.
    void set();
    // The waiting thread: lowers the flag again.
    void clear();
    int fd() const { return fd_.get(); }

  private:
    UniqueFd fd_;
};

}  // namespace vtl::os
