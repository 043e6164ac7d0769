#include "networkextension/ListenerSockets.h"

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace ne {

namespace {

// A full receive buffer drops what arrives; the send buffer is as large for the answers.
constexpr int kSocketBuffer = listenerReceiveBuffer;

// Forced past the system's maximum where the process may; a buffer already as large
// (one the service manager forced) is kept, not cut down to that maximum.
void enlargeBuffer(int fd, int forced, int plain) {
    const int size = kSocketBuffer;
    int current = 0;
    socklen_t length = sizeof current;
    // The system counts twice what it holds of data.
    if (::getsockopt(fd, SOL_SOCKET, plain, &current, &length) == 0 && current / 2 >= size) return;
    if (::setsockopt(fd, SOL_SOCKET, forced, &size, sizeof size) == 0) return;
    ::setsockopt(fd, SOL_SOCKET, plain, &size, sizeof size);
}

// The address and port a socket of either Internet family is bound to. (An endpoint of
// UDP holds one of TCP as well: both are a socket address.)
net::Result<asio::ip::udp::endpoint> boundTo(int fd) {
    asio::ip::udp::endpoint endpoint;
    socklen_t length = static_cast<socklen_t>(endpoint.capacity());
    if (::getsockname(fd, endpoint.data(), &length) != 0) return net::Error::system(errno);
    endpoint.resize(length);
    return endpoint;
}

net::Result<> prepareForAnswers(int udp) {
    enlargeBuffer(udp, SO_RCVBUFFORCE, SO_RCVBUF);
    enlargeBuffer(udp, SO_SNDBUFFORCE, SO_SNDBUF);
    auto local = boundTo(udp);
    if (!local) return local.error();
    const auto address = local->address();
    if (!address.is_unspecified()) return {};
    // A wildcard listener is told where each query was sent, to answer from there.
    const int on = 1;
    const int set = address.is_v4() ? ::setsockopt(udp, IPPROTO_IP, IP_PKTINFO, &on, sizeof on)
                                    : ::setsockopt(udp, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on);
    if (set != 0) return net::Error::system(errno);
    return {};
}

net::Result<OwnedDescriptor> bound(const asio::ip::udp::endpoint& endpoint, int type) {
    OwnedDescriptor socket(::socket(endpoint.protocol().family(), type | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return net::Error::system(errno);
    const int on = 1;
    if (type == SOCK_STREAM && ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return net::Error::system(errno);
    if (::bind(socket.get(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0)
        return net::Error::system(errno);
    if (type == SOCK_STREAM && ::listen(socket.get(), SOMAXCONN) != 0) return net::Error::system(errno);
    return socket;
}

}  // namespace

OwnedDescriptor& OwnedDescriptor::operator=(OwnedDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

OwnedDescriptor::~OwnedDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

int OwnedDescriptor::release() { return std::exchange(fd_, -1); }

std::string ListenerSockets::address() const {
    auto local = boundTo(udp.front().get());
    return local ? local->address().to_string() : std::string();
}

std::uint16_t ListenerSockets::port() const {
    auto local = boundTo(udp.front().get());
    return local ? local->port() : 0;
}

Listening ListenerSockets::listening() const {
    Listening endpoints;
    for (const OwnedDescriptor& socket : udp)
        if (auto local = boundTo(socket.get())) endpoints.push_back(*local);
    return endpoints;
}

int ListenerSockets::receiveBuffer() const {
    int smallest = 0;
    for (const OwnedDescriptor& socket : udp) {
        int counted = 0;
        socklen_t length = sizeof counted;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &counted, &length) != 0) return 0;
        if (smallest == 0 || counted / 2 < smallest) smallest = counted / 2;
    }
    return smallest;
}

net::Result<ListenerSockets> bindListeners(const std::string& address, std::uint16_t port) {
    auto refuse = [&](const net::Error& error) {
        return net::Error{error.code, address + ":" + std::to_string(port) + ": " + error.reason};
    };
    std::error_code failure;
    const auto ip = asio::ip::make_address(address, failure);
    if (failure) return refuse({failure.value(), failure.message()});
    auto udp = bound({ip, port}, SOCK_DGRAM);
    if (!udp) return refuse(udp.error());
    if (auto ready = prepareForAnswers(udp->get()); !ready) return refuse(ready.error());
    auto local = boundTo(udp->get());
    if (!local) return refuse(local.error());
    // TCP listens on the same port as UDP, also when the port was picked for us.
    auto tcp = bound(*local, SOCK_STREAM);
    if (!tcp) return refuse(tcp.error());
    ListenerSockets sockets;
    sockets.udp.push_back(std::move(*udp));
    sockets.tcp.push_back(std::move(*tcp));
    return sockets;
}

net::Result<> adoptListeners(ListenerSockets& sockets) {
    for (const OwnedDescriptor& udp : sockets.udp)
        if (auto ready = prepareForAnswers(udp.get()); !ready) return ready.error();
    return {};
}

}  // namespace ne
