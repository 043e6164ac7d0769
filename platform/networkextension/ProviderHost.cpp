/*
 * Ties a DNS proxy provider to listening sockets and one serial queue. The constructor picks the
 * queue (its own, or the one the options name), shares a Listeners object with it, and points the
 * process's own lookups at the configured servers. listen hands the bound descriptors to asio
 * objects on that queue's context, then posts the work that follows the resolver file, watches the
 * sockets and accepts TCP. Start, stop, restart and the other entry points each post one task to
 * the queue, where every change to Listeners happens. Lifecycle tokens from nextLifecycle let a
 * restart's late stop completion see whether a later call has taken over.
 */
#include "networkextension/ProviderHost.h"

#include "net/HostNames.h"
#include "networkextension/HostListeners.h"

#include <future>

namespace ne {

namespace {

// The family of a socket made elsewhere, as asio names it.
template <class Protocol>
Protocol protocolOf(int fd) {
    // If getsockname fails, or reports any family but AF_INET6, the socket is taken as IPv4.
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    const bool v6 = ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.ss_family == AF_INET6;
    return v6 ? Protocol::v6() : Protocol::v4();
}

}  // namespace

// Member order matters here: ownQueue_ is made only when the options name no queue. It must exist
// before systemQueue_ points at it and before listeners_ is built on it.
ProviderHost::ProviderHost(std::shared_ptr<DNSProxyProviderBase> provider, ProviderHostOptions options)
    : provider_(std::move(provider)), options_(std::move(options)),
      ownQueue_(options_.queue ? nullptr : std::make_unique<dispatch::DispatchQueue>("com.brimvale.provider-host")),
      systemQueue_(options_.queue ? options_.queue : ownQueue_.get()),
      listeners_(std::make_shared<Listeners>(*systemQueue_, options_.nameservers)) {
    listeners_->provider = provider_;
    // The names the process itself looks up go to the same servers, never to the
    // machine's resolver, which may be this host.
    net::setUpstreamResolvers(options_.nameservers);
    // An endpoint for the resolver is made only when a server is known, from the address Listeners
    // holds.
    if (!options_.nameservers.empty())
        listeners_->resolverEndpoints.push_back(HostEndpoint::make(listeners_->resolverAddress, std::to_string(net::dnsPort)));
}

// On a borrowed queue the host is destroyed on that queue, or once it has stopped, so close is
// called directly. Any task still holding listeners_ keeps it alive.
ProviderHost::~ProviderHost() {
    if (!ownQueue_) {
        listeners_->close();  // called on the host's queue
        return;
    }
    // Close the sockets and let go of them on their own thread, then end the queue.
    std::promise<void> closed;
    // `closed` is captured by reference; the wait below keeps it in scope until the task has set
    // it. Resetting listeners_ inside the task drops the host's share on the queue's own thread.
    systemQueue_->async([this, &closed] {
        listeners_->close();
        listeners_.reset();
        closed.set_value();
    });
    closed.get_future().wait();
    // The owned queue is reset only after the closing task has run.
    ownQueue_.reset();
}

net::Result<> ProviderHost::listen() {
    // The error goes back unchanged; its reason already names the address and port.
    auto sockets = bindListeners(options_.listenAddress, options_.listenPort);
    if (!sockets) return sockets.error();
    return listen(std::move(*sockets));
}

// A descriptor is released only once asio has taken it, so one that fails to assign still closes
// with `sockets`. The first failure stops both loops, and the TCP loop checks it before each
// socket. Listeners made before the failure stay in listeners.udp and listeners.tcp.
net::Result<> ProviderHost::listen(ListenerSockets sockets) {
    auto& listeners = *listeners_;
    auto& context = systemQueue_->context();
    std::error_code failure;
    for (OwnedDescriptor& socket : sockets.udp) {
        auto& listener = *listeners.udp.emplace_back(std::make_unique<UdpListener>(context));
        listener.socket.assign(protocolOf<asio::ip::udp>(socket.get()), socket.get(), failure);
        if (failure) break;
        socket.release();
        listener.listening = listener.socket.local_endpoint(failure);
        if (failure) break;
        listener.localEndpoint = HostEndpoint::make(listener.listening.address().to_string(),
                                                    std::to_string(listener.listening.port()));
    }
    for (OwnedDescriptor& socket : sockets.tcp) {
        if (failure) break;
        auto& listener = *listeners.tcp.emplace_back(std::make_unique<TcpListener>(context));
        listener.acceptor.assign(protocolOf<asio::ip::tcp>(socket.get()), socket.get(), failure);
        if (!failure) socket.release();
    }
    if (failure) return net::Error{failure.value(), "the listening sockets: " + failure.message()};
    // The file is followed once the listeners are known, whose own addresses it passes over.
    systemQueue_->async([listeners = listeners_, file = options_.resolverFile] {
        if (file) listeners->followResolverFile(*file);
        listeners->watchSockets();
        for (auto& listener : listeners->tcp) listeners->acceptNext(*listener);
    });
    return {};
}

// Returns 0 when there is no UDP socket, since a default endpoint's port is 0, or when
// local_endpoint fails.
std::uint16_t ProviderHost::udpPort() const {
    std::error_code error;
    auto endpoint = listeners_->udp.empty() ? asio::ip::udp::endpoint() : listeners_->udp.front()->socket.local_endpoint(error);
    return error ? 0 : endpoint.port();
}

std::uint16_t ProviderHost::tcpPort() const {
    std::error_code error;
    auto endpoint = listeners_->tcp.empty() ? asio::ip::tcp::endpoint() : listeners_->tcp.front()->acceptor.local_endpoint(error);
    return error ? 0 : endpoint.port();
}

namespace {

// On the host's queue: starts `provider`, holding queries until the start completes.
void startOn(const std::shared_ptr<ProviderHost::Listeners>& listeners,
             const std::shared_ptr<DNSProxyProviderBase>& provider, std::optional<foundation::Dictionary> options,
             DNSProxyProviderBase::StartCompletion completion) {
    // The token returned here goes to started() together with the provider's error. queue.run
    // brings the provider's completion back to the host's queue, and only there is the caller's
    // completion called.
    const auto start = listeners->nextLifecycle(true);
    provider->startProxy(options, [listeners, start, completion](std::optional<ProviderError> error) {
        listeners->queue.run([listeners, start, completion, error] {
            listeners->started(start, error);
            completion(error);
        });
    });
}

}  // namespace

// Posted so that startOn, and all it touches in Listeners, runs on the host's queue. `mutable`
// lets options and completion be moved out of the capture.
void ProviderHost::startProvider(std::optional<foundation::Dictionary> options,
                                 DNSProxyProviderBase::StartCompletion completion) {
    systemQueue_->async([listeners = listeners_, provider = provider_, options = std::move(options),
                         completion = std::move(completion)]() mutable {
        startOn(listeners, provider, std::move(options), std::move(completion));
    });
}

// Taking a new token also cancels a pending restart. For example, a restart holding token `stop`
// whose stop completes after this call finds lifecycle != stop. It then neither starts the
// provider nor calls its completion.
void ProviderHost::stopProvider(ProviderStopReason reason, std::function<void()> completion) {
    systemQueue_->async([listeners = listeners_, provider = provider_, reason, completion = std::move(completion)] {
        listeners->nextLifecycle(false);  // the next query goes the device's way
        provider->stopProxy(reason, completion);
    });
}

void ProviderHost::restartProvider(ProviderStopReason reason, std::optional<foundation::Dictionary> options,
                                   DNSProxyProviderBase::StartCompletion completion) {
    systemQueue_->async([listeners = listeners_, provider = provider_, reason, options = std::move(options),
                         completion = std::move(completion)]() mutable {
        // Held from the stop on: the start that follows may read them.
        const auto stop = listeners->nextLifecycle(true);
        // The stop's completion returns to the host's queue before the lifecycle is compared.
        provider->stopProxy(reason, [listeners, provider, stop, options = std::move(options),
                                     completion = std::move(completion)]() mutable {
            listeners->queue.run([listeners, provider, stop, options = std::move(options),
                                  completion = std::move(completion)]() mutable {
                // A later start or stop has its own say.
                if (listeners->lifecycle == stop)
                    startOn(listeners, provider, std::move(options), std::move(completion));
            });
        });
    });
}

// The new observer is called at once with the current address, which is empty while none is known.
// An empty function clears the observer and is not called.
void ProviderHost::setResolverObserver(std::function<void(const std::string& address)> observer) {
    systemQueue_->async([listeners = listeners_, observer = std::move(observer)]() mutable {
        listeners->resolverObserver = std::move(observer);
        if (listeners->resolverObserver) listeners->resolverObserver(listeners->resolverAddress);
    });
}

// The flag is set on the queue, so queries handled in tasks before this one keep their earlier
// path.
void ProviderHost::answerWithErrors() {
    systemQueue_->async([listeners = listeners_] { listeners->answersWithErrors = true; });
}

// Posted like the other entry points, so draining starts after the tasks already queued.
void ProviderHost::drain(std::function<void()> drained) {
    systemQueue_->async([listeners = listeners_, drained = std::move(drained)]() mutable {
        listeners->drain(std::move(drained));
    });
}

const oslog::Logger& hostLogger() {
    // The host plays the system, so it logs apart from the extension. Never destroyed,
    // like the extension's loggers.
    static const auto& logger = *new oslog::Logger("com.brimvale.provider-host", "host");
    return logger;
}

}  // namespace ne
