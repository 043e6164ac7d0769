#pragma once
// What the host process shares with a service manager (systemd) that starts it: the
// listening sockets it may hand over, bound for a process that has no right to bind
// them itself (LISTEN_FDS), and what the host tells it (NOTIFY_SOCKET), so that units
// ordered after the host start once it answers. Without those variables the host binds
// its own sockets and tells nothing.

#include "Velmora/DNSProxyProvider.h"
#include "net/Result.h"
#include "networkextension/ListenerSockets.h"

#include <optional>
#include <string>

// The sockets handed over: none when there are none; an error unless they are one UDP
// socket and one listening TCP socket. The variables that name them are unset, so that
// nothing this process starts takes them for its own.
net::Result<std::optional<ne::ListenerSockets>> handedOverSockets();

// Tells the service manager READY=1 once the host answers and the start from the
// preferences (or the configuration file) has its outcome, a STATUS= line that names
// the road queries take whenever it changes (filtering, passthrough, or the device's
// resolver while no provider runs), and STOPPING=1 on a stop signal. Lives on the main
// queue, as the provider does, from before the first start until the main loop ends.
class ServiceStatus {
public:
    explicit ServiceStatus(DNSProxyProvider& provider);
    ~ServiceStatus();
    ServiceStatus(const ServiceStatus&) = delete;
    ServiceStatus& operator=(const ServiceStatus&) = delete;

    // After each start's outcome, and at each stop. The first also says the host is ready.
    void providerRunning(bool running);
    void stopping();

private:
    std::string road() const;
    // The road when it changed since the last told; READY=1 with the first.
    void tellRoad();

    DNSProxyProvider& provider_;
    bool running_ = false;
    bool ready_ = false;
    std::string toldRoad_;
};
