/*
 * Owns the streaming library session pointer and guards it with mutex_, so post, exists and
 * loggedIn see either a live session or none. create builds the session outside the lock and
 * publishes it under the lock. destroy and post hold the lock for their whole call.
 */
#include "filters/netsource/session_holder.h"

namespace vtl::netsource {

bool SessionHolder::create(const std::string& host, uint16_t port, const std::string& alias,
                           const std::string& user, const std::string& password, int options) {
    // An empty alias is passed as null; a null result means the settings were refused.
    NetSession* fresh = NETSESSION_Init(host.c_str(), port, alias.empty() ? nullptr : alias.c_str(),
                                        user.c_str(), password.c_str(), options);
    if (!fresh) return false;
    std::lock_guard lock(mutex_);
    session_ = fresh;
    return true;
}

void SessionHolder::destroy() {
    std::lock_guard lock(mutex_);
    if (!session_) return;
    // The pointer is cleared under the same lock as post's check, so post never calls a destroyed
    // session. A second destroy does nothing.
    session_->destroy(session_);
    session_ = nullptr;
}

SessionHolder::Send SessionHolder::post(const netlib::Command& command, bool requireLogin) {
    std::lock_guard lock(mutex_);
    if (!session_) return Send::NoSession;
    // With requireLogin, anything but kNetStateLoggedIn gives NotLoggedIn. Any non-zero
    // postCommand result is Failed.
    if (requireLogin && session_->state != kNetStateLoggedIn) return Send::NotLoggedIn;
    const int32_t result = session_->postCommand(session_, command.tag.data(), command.data.data(),
                                                 static_cast<int32_t>(command.length));
    return result == 0 ? Send::Sent : Send::Failed;
}

bool SessionHolder::exists() const {
    std::lock_guard lock(mutex_);
    return session_ != nullptr;
}

bool SessionHolder::loggedIn() const {
    std::lock_guard lock(mutex_);
    return session_ && session_->state == kNetStateLoggedIn;
}

}  // namespace vtl::netsource
