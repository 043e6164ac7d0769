#pragma once
// What the host process shares with a service manager (systemd) that starts it: the
// listening sockets it may hand over, bound for a process that has no right to bind
// them itself (LISTEN_FDS), and what the host tells it (NOTIFY_SOCKET), so that units
// ordered after the host start once it answers. Without those variables the host binds
// its own sockets and tells nothing.

#include "Velmora/DNSProxyProvider.h"
#include "net/Result.h"
#include "networkextension/ListenerSockets.h"
#include "networkextension/ProviderHost.h"

#include <map>
#include <optional>
#include <string>

// What a service manager handed over: DNS listeners (none when it handed over none)
// and, beside them, the socket on which apps reach the system's settings; and why the
// host cannot start with them, when it cannot. Even then each is kept, to be answered
// with the error.
struct HandedOverSockets {
    std::optional<ne::ListenerSockets> listeners;
    ne::OwnedDescriptor system;
    std::optional<std::string> refusal;
};

// The sockets handed over: UDP sockets and listening TCP sockets, at least one of each
// (an IPv6 pair beside the IPv4 one, say), and at most one listening local stream socket
// (the apps'); anything else, or none of a kind, is a refusal. The variables that name
// them are unset, so that nothing this process starts takes them for its own.
HandedOverSockets handedOverSockets();

// Writes why the host cannot start where its service manager keeps it at error priority
// (the journal, when standard error leads there), else plainly on standard error; never
// waiting on it (oslog::writeStandardError).
void reportStartError(const std::string& program, const std::string& reason);

// Tells the service manager READY=1 once the host answers and the start from the
// preferences (or the configuration file) has its outcome, a STATUS= line that names
// the road queries take whenever it changes (filtering over HTTPS to which server, and
// whether it can be reached; passthrough to which resolver; the device's resolver while
// no provider runs; or dropped, and why), each also logged, and STOPPING=1 on a stop
// signal. Lives on the main queue, as the provider and the host do, from before the
// first start until the main loop ends.
class ServiceStatus {
public:
    ServiceStatus(DNSProxyProvider& provider, ne::ProviderHost& host);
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
    // A server the process connects to was found unreachable (`problem`), or reached again.
    void serverReach(const std::string& host, const std::optional<std::string>& problem);

    DNSProxyProvider& provider_;
    ne::ProviderHost& host_;
    bool running_ = false;
    bool ready_ = false;
    std::string resolver_;  // the system-assigned one; empty while none is known
    std::map<std::string, std::string> unreachable_;  // by origin: each server that cannot be reached, and why
    std::string toldRoad_;
};
