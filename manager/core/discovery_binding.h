#pragma once
// The manager's side of the discovery module LUMOM: the interface the node
// dialog searches through, and the binding that loads the module and brings
// its answers onto the user-interface thread.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "discovery/lumom.h"
#include "platform/com/bounded_queue.h"
#include "platform/com/host_thread.h"

namespace vtl::manager {

// What the node dialog asks of device discovery. Every call returns the
// module's result: kLumoOk (-1), a usage error 2001…2005 or a socket error.
class DeviceDiscovery {
  public:
    using AnswerFunction = std::function<void(const LumoRecord&)>;

    virtual ~DeviceDiscovery() = default;
    // Starts taking answers; each reaches `onAnswer` on the UI thread until release().
    virtual int registerForAnswers(AnswerFunction onAnswer) = 0;
    virtual int release() = 0;
    virtual int search(int argument) = 0;
    virtual int remoteScan(const std::string& host, int port) = 0;
};

// The module's four exports.
struct LumoFunctions {
    LumoSetNotifyWindowFn setNotifyWindow = nullptr;
    LumoReleaseNotifyWindowFn releaseNotifyWindow = nullptr;
    LumoSearchFn search = nullptr;
    LumoRemoteScanFn remoteScan = nullptr;

    bool complete() const { return setNotifyWindow && releaseNotifyWindow && search && remoteScan; }
};

class LumoBinding final : public DeviceDiscovery {
  public:
    // Answers waiting for the UI thread; a search lists at most 50, so more
    // than this only arrive when the UI thread is stuck, and are dropped.
    static constexpr size_t kAnswerQueueCapacity = 256;

    // Loads the module from `file` (an absolute path, never a search path)
    // and keeps it loaded while the binding lives. Null with `*error` set
    // when it cannot be loaded or lacks an export.
    static std::unique_ptr<LumoBinding> load(const std::filesystem::path& file,
                                             std::shared_ptr<com::Poster> uiThread,
                                             std::string* error);
    // The exports of a module the caller keeps loaded.
    LumoBinding(const LumoFunctions& functions, std::shared_ptr<com::Poster> uiThread);
    ~LumoBinding() override;
    LumoBinding(const LumoBinding&) = delete;
    LumoBinding& operator=(const LumoBinding&) = delete;

    int registerForAnswers(AnswerFunction onAnswer) override;
    int release() override;
    int search(int argument) override;
    int remoteScan(const std::string& host, int port) override;

    // Answers dropped because the queue was full.
    size_t dropped() const;

  private:
    // What the module's thread and the UI thread share. The module's thread
    // only pushes copies into `answers` (its own lock) and posts a drain
    // when it made the queue non-empty; everything else is UI-thread only.
    // Posted drains hold it alive past the binding.
    struct Shared : std::enable_shared_from_this<Shared> {
        com::BoundedQueue<LumoRecord> answers{kAnswerQueueCapacity};
        std::atomic<size_t> dropped{0};
        std::shared_ptr<com::Poster> uiThread;
        AnswerFunction onAnswer;  // UI thread only; empty once released
    };

    static void notify(void* context, uint32_t message, uintptr_t param, const void* record);
    static void drain(const std::shared_ptr<Shared>& shared);

    LumoFunctions functions_;
    std::shared_ptr<Shared> shared_;
    void* handle_ = nullptr;  // dlclose'd last, when the binding loaded the module
    bool registered_ = false;
};

}  // namespace vtl::manager
