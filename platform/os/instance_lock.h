#pragma once
// One-instance locks shared between processes: an exclusive `flock` on a
// file in the per-user runtime folder. The kernel drops the lock when its
// holder dies, so a crashed run never blocks the next one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/unique_fd.h"

namespace vtl::os {

class InstanceLock {
  public:
    // The manager's locks for its first and second instance.
    static constexpr std::string_view kManagerFirst = "__Pek__MANAGER_4_0_1_";
    static constexpr std::string_view kManagerSecond = "__Pek__MANAGER_4_0_2_";

    // Takes the lock `name` (file "<name>.lock" in `folder`, default the
    // runtime folder) without waiting. Nothing when another process holds it
    // or the file cannot be opened (`why` tells which).
    static std::optional<InstanceLock> take(std::string_view name, std::string* why = nullptr);
    static std::optional<InstanceLock> take(const std::filesystem::path& folder,
                                            std::string_view name, std::string* why = nullptr);

    // Whether some process holds the lock `name` now. Looks without creating
    // the file; the look takes a shared lock for an instant, which only a
    // start racing it to the very microsecond could notice.
    static bool isHeld(std::string_view name);
    static bool isHeld(const std::filesystem::path& folder, std::string_view name);

    static std::filesystem::path fileFor(const std::filesystem::path& folder,
                                         std::string_view name);

    InstanceLock(InstanceLock&&) = default;
    InstanceLock& operator=(InstanceLock&&) = default;
    // Closing the file releases the lock; the file itself stays for the next run.
    ~InstanceLock() = default;

  private:
    explicit InstanceLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace vtl::os
