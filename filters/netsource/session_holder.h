#pragma once
// The source's streamer session, shared between the streaming thread (which
// creates, polls and destroys it) and the application's thread (which sends
// commands through it). The lock is held across every check-and-send and
// across destruction, so a command never reaches a destroyed session.

#include <mutex>
#include <string>

#include "netlib/net_session.h"
#include "netlib/wire.h"

namespace vtl::netsource {

class SessionHolder {
  public:
    enum class Send { Sent, NoSession, NotLoggedIn, Failed };

    SessionHolder() = default;
    ~SessionHolder() { destroy(); }
    SessionHolder(const SessionHolder&) = delete;
    SessionHolder& operator=(const SessionHolder&) = delete;

    // Streaming thread: creates the session; false when the settings are
    // refused (a text too long).
    bool create(const std::string& host, uint16_t port, const std::string& alias,
                const std::string& user, const std::string& password, int options);
    // Streaming thread: logs out, closes and frees the session.
    void destroy();
    // Streaming thread only: the session it created, for polling.
    NetSession* session() const { return session_; }

    // Any thread. `requireLogin` sends only while the session is logged in.
    Send post(const netlib::Command& command, bool requireLogin);
    bool exists() const;
    bool loggedIn() const;

  private:
    mutable std::mutex mutex_;  // guards session_ for other threads; held across sends and destroy
    NetSession* session_ = nullptr;
};

}  // namespace vtl::netsource
