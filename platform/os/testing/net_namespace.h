#pragma once
// Test support: network namespaces a test makes for itself. A test program
// declared with vantrel_gtest(... NETNS) runs each case as root of a private
// user and network namespace that holds only loopback (the in_netns launcher);
// there it may add veth pairs with `ip`, and a second namespace at the other
// end of one. Nothing it sends can reach any other network.

#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace vtl::os::testing {

// Empty when the test runs as root of its own network namespace holding only
// loopback; otherwise the reason it does not.
inline std::string privateNetNamespaceProblem() {
    const char* flag = std::getenv("VANTREL_TEST_NETNS");
    if (!flag || std::strcmp(flag, "1") != 0)
        return "no private network namespace here (user namespaces refused?)";
    std::string others;
    if (struct if_nameindex* names = ::if_nameindex()) {
        for (const struct if_nameindex* n = names; n->if_index != 0; ++n) {
            if (std::strcmp(n->if_name, "lo") != 0) others += std::string(" ") + n->if_name;
        }
        ::if_freenameindex(names);
    }
    if (!others.empty()) return "the namespace already has interfaces:" + others;
    return {};
}

// Runs `command` through the shell; true when it exits with 0.
inline bool shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Turns off duplicate address detection for new interfaces and brings up
// loopback, in the namespace `prefix` enters (empty: this one). Addresses are
// then usable at once, without the second a detection takes.
inline bool prepareNamespace(const std::string& prefix = {}) {
    return shell(prefix +
                 "sh -c 'echo 0 > /proc/sys/net/ipv6/conf/all/accept_dad && "
                 "echo 0 > /proc/sys/net/ipv6/conf/default/accept_dad && ip link set lo up'");
}

// A second network namespace, kept alive by a child process until the object
// goes. Commands run inside it through enter().
class PeerNamespace {
  public:
    PeerNamespace() {
        int ready[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(hold_) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(hold_[1]);
            const char answer = ::unshare(CLONE_NEWNET) == 0 ? 'y' : 'n';
            [[maybe_unused]] ssize_t w = ::write(ready[1], &answer, 1);
            char byte;
            [[maybe_unused]] ssize_t r = ::read(hold_[0], &byte, 1);  // until the parent lets go
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold_[0]);
        hold_[0] = -1;
        char answer = 'n';
        ok_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    PeerNamespace(const PeerNamespace&) = delete;
    PeerNamespace& operator=(const PeerNamespace&) = delete;
    ~PeerNamespace() {
        if (hold_[1] >= 0) ::close(hold_[1]);
        if (pid_ > 0) {
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }

    bool valid() const { return ok_; }
    pid_t pid() const { return pid_; }
    // The command prefix that runs a program inside this namespace.
    std::string enter() const { return "nsenter --net=/proc/" + std::to_string(pid_) + "/ns/net "; }
    bool shell(const std::string& command) const {
        return testing::shell(enter() + "sh -c '" + command + "'");
    }

  private:
    pid_t pid_ = -1;
    int hold_[2] = {-1, -1};
    bool ok_ = false;
};

}  // namespace vtl::os::testing
