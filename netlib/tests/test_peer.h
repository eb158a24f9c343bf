#pragma once
// A scripted streamer for session tests: a loopback listener whose every byte
// the test decides, for faults the simulator cannot time precisely.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "netlib/net_session.h"
#include "netlib/wire.h"
#include "platform/os/unique_fd.h"

namespace vtl::netlib::testing {

using Bytes = std::vector<uint8_t>;

class TestPeer {
  public:
    explicit TestPeer(int backlog = 8) {
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_.get(), backlog);
        socklen_t size = sizeof address;
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }

    uint16_t port() const { return port_; }
    // Connections accepted later start with this receive buffer, so their
    // window is small from the first byte.
    void setReceiveBuffer(int bytes) {
        setsockopt(listener_.get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    int listener() const { return listener_.get(); }

    // Accepts one connection; -1 when none arrived in time.
    os::UniqueFd accept(int timeoutMs = 2000) {
        pollfd ready{listener_.get(), POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) != 1) return os::UniqueFd();
        return os::UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }

  private:
    os::UniqueFd listener_;
    uint16_t port_ = 0;
};

// Reads exactly `size` bytes; false on timeout or end of stream.
inline bool readExact(int fd, uint8_t* out, size_t size, int timeoutMs = 2000) {
    size_t got = 0;
    while (got < size) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) != 1) return false;
        const ssize_t n = ::recv(fd, out + got, size - got, 0);
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

// One whole message as the session sent it; empty on timeout or close.
inline Bytes readMessage(int fd, int timeoutMs = 2000) {
    Bytes message(kPrefixSize);
    if (!readExact(fd, message.data(), kPrefixSize, timeoutMs)) return {};
    const StreamHeader header = readHeader(message.data());
    message.resize(header.headerLength + header.payloadLength);
    if (!readExact(fd, message.data() + kPrefixSize, message.size() - kPrefixSize, timeoutMs)) {
        return {};
    }
    return message;
}

inline uint32_t commandOf(const Bytes& message) {
    return message.size() >= kControlHeader ? get32(message.data() + 16) : 0;
}

inline void sendAll(int fd, const Bytes& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += size_t(n);
    }
}

inline Bytes control(uint32_t command, const Bytes& data = {}) {
    Bytes message(kControlHeader + data.size());
    buildControl(message.data(), command, data.data(), data.size());
    return message;
}

inline Bytes serverInfo(const char* model, uint8_t capabilities = info::kAcceptsTalk) {
    Bytes block(kServerInfoSize, 0);
    std::memcpy(block.data(), model, 4);
    block[info::kCapabilities] = capabilities;
    return block;
}

inline Bytes videoMessage(const VideoFrameHeader& header, size_t payload = 100) {
    Bytes message(kVideoHeaderR24C + payload, 0xAB);
    const size_t length = buildVideoHeader(message.data(), header, uint32_t(payload));
    message.resize(length + payload);
    return message;
}

// Polls until `done` says so or the time is up; returns the last result.
inline PollResult pollUntil(NetSession* session, const std::function<bool(PollResult)>& done,
                            int timeoutMs = 3000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    PollResult result = 0;
    while (std::chrono::steady_clock::now() < until) {
        result = session->poll(session);
        if (done(result)) return result;
        usleep(500);
    }
    return result;
}

inline bool isKind(PollResult result, int32_t kind) {
    return (result & kNetKindMask) == kind && (result & kNetFailureMask) == 0;
}

}  // namespace vtl::netlib::testing
