/*
 * Loads the discovery module, resolves its four exports and moves answers from the module's thread
 * onto the UI thread. notify() copies each record into the bounded queue in Shared and posts a
 * drain only when that push made the queue non-empty. drain() then runs on the UI thread and hands
 * records to onAnswer until the queue empties or release() clears the callback. Posted drains hold
 * Shared by shared_ptr, so it can outlive the binding.
 */
#include "manager/core/discovery_binding.h"

#include <dlfcn.h>

#include <cstring>

namespace vtl::manager {

std::unique_ptr<LumoBinding> LumoBinding::load(const std::filesystem::path& file,
                                               std::shared_ptr<com::Poster> uiThread,
                                               std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return nullptr;
    };
    if (!file.is_absolute()) return fail("not an absolute path: " + file.string());
    // RTLD_NOW resolves every symbol at load time, so unresolved dependencies fail here with
    // dlerror's text.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return fail(::dlerror());
    LumoFunctions f;
    f.setNotifyWindow =
        reinterpret_cast<LumoSetNotifyWindowFn>(::dlsym(handle, "lumoSetNotifyWindow"));
    f.releaseNotifyWindow =
        reinterpret_cast<LumoReleaseNotifyWindowFn>(::dlsym(handle, "lumoReleaseNotifyWindow"));
    f.search = reinterpret_cast<LumoSearchFn>(::dlsym(handle, "lumoSearch"));
    f.remoteScan = reinterpret_cast<LumoRemoteScanFn>(::dlsym(handle, "lumoRemoteScan"));
    // The handle is closed when any export is missing, so a failed load keeps nothing loaded.
    if (!f.complete()) {
        ::dlclose(handle);
        return fail(file.string() + " lacks a discovery export");
    }
    auto binding = std::make_unique<LumoBinding>(f, std::move(uiThread));
    // Only load() sets handle_; a binding built with the constructor alone never calls dlclose.
    binding->handle_ = handle;
    return binding;
}

LumoBinding::LumoBinding(const LumoFunctions& functions, std::shared_ptr<com::Poster> uiThread)
    : functions_(functions), shared_(std::make_shared<Shared>()) {
    shared_->uiThread = std::move(uiThread);
}

LumoBinding::~LumoBinding() {
    // release() calls the module's releaseNotifyWindow, so it has to run before dlclose.
    release();
    if (handle_) ::dlclose(handle_);
}

int LumoBinding::registerForAnswers(AnswerFunction onAnswer) {
    const int result = functions_.setNotifyWindow(&LumoBinding::notify, shared_.get());
    if (result == kLumoOk) {
        registered_ = true;
        // onAnswer is set only after the module accepted the registration.
        shared_->onAnswer = std::move(onAnswer);
    }
    return result;
}

int LumoBinding::release() {
    // Answers already queued or posted are not delivered after this.
    shared_->onAnswer = nullptr;
    shared_->answers.clear();
    if (!registered_) return kLumoNotRegistered;
    registered_ = false;
    // Joins the module's thread: no notify() runs after it returns.
    return functions_.releaseNotifyWindow();
}

int LumoBinding::search(int argument) {
    return functions_.search(argument);
}

int LumoBinding::remoteScan(const std::string& host, int port) {
    return functions_.remoteScan(host.c_str(), port);
}

size_t LumoBinding::dropped() const {
    return shared_->dropped;
}

void LumoBinding::notify(void* context, uint32_t message, uintptr_t param, const void* record) {
    if (message != LUMO_MESSAGE_ANSWER || param != LUMO_PARAM_ANSWER || !record) return;
    auto* shared = static_cast<Shared*>(context);
    // The record is valid only during this call: the queue keeps a copy.
    LumoRecord copy;
    std::memcpy(&copy, record, sizeof copy);
    bool wasEmpty = false;
    // A full queue (256 records) drops the answer and counts it, and the module's thread does not
    // wait.
    if (!shared->answers.push(copy, &wasEmpty)) {
        ++shared->dropped;
        return;
    }
    // Three answers before the UI thread runs: the first finds the queue empty and posts, and the
    // other two are taken by that same drain.
    if (!wasEmpty) return;  // a drain is already on its way
    // release() joins this thread before the binding lets go of `shared`.
    shared->uiThread->post([keep = shared->shared_from_this()] { drain(keep); });
}

void LumoBinding::drain(const std::shared_ptr<Shared>& shared) {
    while (auto record = shared->answers.tryPop()) {
        // Answers still queued after release() are discarded.
        if (!shared->onAnswer) {
            shared->answers.clear();
            return;
        }
        // A copy: the callee may release, which clears onAnswer.
        AnswerFunction deliver = shared->onAnswer;
        deliver(*record);
    }
}

}  // namespace vtl::manager
