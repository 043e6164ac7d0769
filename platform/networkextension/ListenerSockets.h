#pragma once
// The provider host's listening sockets: a datagram socket for UDP and a listening
// stream socket for TCP, bound here or made by whoever started the process (a service
// manager that binds them for a process without the right to). Either way the datagram
// socket comes out ready to answer from: buffers large enough for a burst, and on a
// wildcard address the destination of each query, so that its answer leaves from there.
// The descriptors close with their owner unless released.

#include "net/Result.h"

#include <cstdint>
#include <string>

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

struct ListenerSockets {
    OwnedDescriptor udp;
    OwnedDescriptor tcp;

    // Where UDP listens (TCP listens where it was bound): empty and 0 if the system
    // cannot tell.
    std::string address() const;
    std::uint16_t port() const;
    // The octets of queries the UDP socket's receive buffer holds (half of what the
    // system counts, the rest being its bookkeeping).
    int receiveBuffer() const;
};

// Binds UDP and TCP on the same port of `address` (port 0 picks a free one for both);
// the error's reason names the address and port.
net::Result<ListenerSockets> bindListeners(const std::string& address, std::uint16_t port);

// Takes sockets bound elsewhere: `udp` a datagram socket, `tcp` a listening stream
// socket, both of an Internet family (the caller has checked).
net::Result<ListenerSockets> adoptListeners(int udp, int tcp);

}  // namespace ne
