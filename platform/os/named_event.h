#pragma once
// Automatic-reset events shared between processes by name: a POSIX named
// semaphore "/vantrel-<uid>-<name>" (mode 0600) that never counts past one.
// A setter posts only while the value is 0, a wait takes the one count, so an
// event set twice before anyone waits is seen once.
//
// Semaphores outlive their creator, so an event that exists says nothing about
// whether its owner still runs; ask the owner's instance lock for that.
//
// VANTREL_EVENT_SCOPE (letters, digits, '_', '-', '.'), when set, is put
// between the user and the name so that parallel tests never share an event.

#include <semaphore.h>

#include <optional>
#include <string>
#include <string_view>

namespace vtl::os {

class NamedEvent {
  public:
    static constexpr std::string_view kManagerTerminating = "_EVENT_ManagerTerminating_";
    static constexpr std::string_view kManagerSettingChanged = "_EVENT_ManagerSettingChanged_";

    enum class Open { CreateIfMissing, ExistingOnly };

    // Nothing when the event does not exist (ExistingOnly), the name is not
    // usable, or the system refuses; `why` tells which.
    static std::optional<NamedEvent> open(std::string_view name, Open how,
                                          std::string* why = nullptr);
    // Removes the name; processes that have it open keep their event.
    static bool remove(std::string_view name);
    // The semaphore's name for `name`, or empty when `name` cannot be one.
    static std::string systemName(std::string_view name);

    NamedEvent(NamedEvent&& other) noexcept;
    NamedEvent& operator=(NamedEvent&& other) noexcept;
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;
    ~NamedEvent();

    // Raises the event unless it is up already (one setter at a time: two
    // processes setting at the same instant may leave a count of two).
    void set();
    // Lowers the event.
    void clear();
    // Waits up to `timeoutMs` (0: only looks) and takes the event: true when
    // it was set.
    bool wait(int timeoutMs);
    // Whether it is up, without taking it.
    bool isSet() const;

    const std::string& name() const { return name_; }

  private:
    NamedEvent(sem_t* sem, std::string name) : sem_(sem), name_(std::move(name)) {}
    sem_t* sem_ = nullptr;
    std::string name_;
};

// Waits up to `timeoutMs` for either event and takes the one that is set:
// 0 for `first`, 1 for `second`, -1 when neither was set in time. `second`
// is answered within 50 ms, `first` at once.
int waitForEither(NamedEvent& first, NamedEvent& second, int timeoutMs);

}  // namespace vtl::os
