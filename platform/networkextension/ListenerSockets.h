#pragma once
// The provider host's listening sockets: datagram sockets for UDP and listening stream
// sockets for TCP, bound here (one of each) or made by whoever started the process (a
// service manager that binds them for a process without the right to; as many as it
// was told to, an IPv6 pair beside an IPv4 one). Either way each datagram socket comes
// out ready to answer from: buffers large enough for a burst, and on a wildcard address
// the destination of each query, so that its answer leaves from there. The descriptors
// close with their owner unless released.

#include "net/Result.h"

#include <asio/ip/udp.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace ne {

// A descriptor closed with its owner.
class OwnedDescriptor {
public:
    OwnedDescriptor() = default;
    explicit OwnedDescriptor(int fd) : fd_(fd) {}
    OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(other.release()) {}
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept;
    ~OwnedDescriptor();

    int get() const { return fd_; }
    // The descriptor, now the caller's to close.
    int release();

private:
    int fd_ = -1;
};

// The receive buffer the UDP socket asks for: room for a burst of queries while the
// provider is busy. The system may give less.
inline constexpr int listenerReceiveBuffer = 8 * 1024 * 1024;

// The addresses and ports the proxy's UDP sockets are bound to.
using Listening = std::vector<asio::ip::udp::endpoint>;

struct ListenerSockets {
    std::vector<OwnedDescriptor> udp;  // at least one
    std::vector<OwnedDescriptor> tcp;

    // Where the first UDP socket listens: empty and 0 if the system cannot tell.
    std::string address() const;
    std::uint16_t port() const;
    // Where each UDP socket listens (those the system cannot tell left out).
    Listening listening() const;
    // The octets of queries the smallest UDP receive buffer holds (half of what the
    // system counts, the rest being its bookkeeping).
    int receiveBuffer() const;
};

// Binds UDP and TCP on the same port of `address` (port 0 picks a free one for both);
// the error's reason names the address and port.
net::Result<ListenerSockets> bindListeners(const std::string& address, std::uint16_t port);

// Makes sockets bound elsewhere ready to answer from: `udp` datagram sockets, `tcp`
// listening stream sockets, all of an Internet family (the caller has checked).
net::Result<> adoptListeners(ListenerSockets& sockets);

}  // namespace ne
