#pragma once
// Plays the system's part for a DNS proxy provider on this machine: listens for DNS
// on UDP and TCP, offers each UDP datagram to the provider as a UDP flow whose remote
// endpoint is the system-assigned resolver, offers each TCP connection as a TCP flow,
// and writes the provider's answers back to the client. Flows go to the provider only
// between its successful start and its stop; while a start is under way (also the start
// of a restart) queries wait in the socket for it, and otherwise each query goes straight
// to the system-assigned resolver, as on a device without a DNS proxy (DeviceResolver),
// or is answered SERVFAIL while none is known, and TCP connections close. A datagram from the listener's own address and port, or an
// answer rather than a query, is dropped and counted. Entry points and flow
// completions run on the host's queue: a serial queue of its own, as the system's
// threads would, or the queue the options name.
// Datagrams are taken from the socket in batches; a flow's answer is handed to the
// host's queue (at once when written there), and the answers written during one of its
// tasks go out together when that task ends. All of the host's state lives on that
// queue. Flows outliving the host fail their operations at once, on the caller's
// thread; destroy the host only after the provider has stopped using its flows.

#include "dispatch/Dispatch.h"
#include "log/Log.h"
#include "net/QueryBounds.h"
#include "net/Result.h"
#include "networkextension/DNSProxyProviderBase.h"
#include "networkextension/ListenerSockets.h"
#include "networkextension/ResolverFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ne {

struct ProviderHostOptions {
    std::string listenAddress = "127.0.0.1";
    std::uint16_t listenPort = net::dnsPort;  // 0 picks a free port
    // The upstream DNS servers, in the order they are asked: the first is the
    // system-assigned one; none means none is known.
    std::vector<std::string> nameservers;
    // The queue that listens and calls the provider; null gives the host a thread of its
    // own. A query that is received, handled and answered on one queue wakes one thread
    // instead of two. The host is then destroyed on that queue, or once it has stopped.
    dispatch::DispatchQueue* queue = nullptr;
    // A resolv.conf file to follow once listening: its nameservers that are not the
    // listener itself become the upstream servers each time they change, the first the
    // system-assigned one, passed over for the next while it does not answer
    // (ResolverFileWatch; nameservers are those the host took at the start; none, the
    // host says what is missing); a file left without a usable one keeps the last, and
    // the host says so.
    std::optional<std::filesystem::path> resolverFile = std::nullopt;
};

// What the host itself logs: it plays the system, apart from the extension.
const oslog::Logger& hostLogger();

class ProviderHost {
public:
    ProviderHost(std::shared_ptr<DNSProxyProviderBase> provider, ProviderHostOptions options);
    ~ProviderHost();
    ProviderHost(const ProviderHost&) = delete;
    ProviderHost& operator=(const ProviderHost&) = delete;

    // Binds the UDP and TCP listeners; the error's reason names the address and port.
    net::Result<> listen();
    // Listens on sockets bound before (by the process while it had the right to, or
    // by the service manager), in place of the options' address and port: on each, and
    // answers each query on the socket it came by.
    net::Result<> listen(ListenerSockets sockets);
    // The ports of the first UDP and TCP sockets.
    std::uint16_t udpPort() const;
    std::uint16_t tcpPort() const;

    // The completions run on the host's queue. Queries wait in the socket until a start
    // completes: a failed one sends them the device's way.
    void startProvider(std::optional<foundation::Dictionary> options, DNSProxyProviderBase::StartCompletion completion);
    // The next query goes the device's way; those on a road finish there.
    void stopProvider(ProviderStopReason reason, std::function<void()> completion);
    // Stops the provider and starts it with `options`; queries wait for the start.
    void restartProvider(ProviderStopReason reason, std::optional<foundation::Dictionary> options,
                         DNSProxyProviderBase::StartCompletion completion);
    // Reads no more queries, and calls `drained` once each query already read has ended:
    // answered, or given up by its road. What was not read stays in the socket, for
    // whoever reads it next (the sockets may outlive the process).
    void drain(std::function<void()> drained);

    // Told on the host's queue of the system-assigned resolver at once, and again each
    // time it changes (empty while none is known).
    void setResolverObserver(std::function<void(const std::string& address)> observer);

    // For a host that cannot start its provider, for a reason only its admin can mend:
    // from now on every query is answered at once with SERVFAIL (its question kept) and
    // TCP connections close, so that clients turn to their next server rather than wait
    // out their time-out, and none is answered unfiltered. The provider may be null.
    void answerWithErrors();

    const std::shared_ptr<DNSProxyProviderBase>& provider() const { return provider_; }
    dispatch::DispatchQueue& systemQueue() { return *systemQueue_; }

    // The sockets, shared with the flows (which hold them weakly).
    struct Listeners;

private:
    std::shared_ptr<DNSProxyProviderBase> provider_;
    ProviderHostOptions options_;
    std::unique_ptr<dispatch::DispatchQueue> ownQueue_;
    dispatch::DispatchQueue* systemQueue_;
    std::shared_ptr<Listeners> listeners_;
};

}  // namespace ne
