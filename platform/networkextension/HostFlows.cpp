/*
 * Gives the host's side of app-proxy flows. Each UDP flow carries one client query that a listener
 * received: the provider reads it once and writes the answer, which goes back to the client
 * through the listeners' send. A flow's state is changed only inside tasks run on the listeners'
 * queue. Each UDP flow counts itself in the listeners' unfinishedFlows from its creation until it
 * is answered or destroyed. TCP flows are refused when opened, and a flow whose listeners are gone
 * reports closed at once.
 */
#include "networkextension/HostListeners.h"

namespace ne {

// Wraps the reason in the platform's generic message: flowError(code, "flow is not open") gives
// "The operation couldn't be completed. (flow is not open)".
FlowError flowError(int code, const std::string& reason) {
    return {code, "The operation couldn't be completed. (" + reason + ")"};
}
FlowError notOpen() { return flowError(flowErrorNotOpen, "flow is not open"); }
// For a flow that outlives its host: told at once, on the caller's thread, as the
// host's queue is gone with it.
FlowError closed() { return flowError(flowErrorClosed, "flow is closed"); }

namespace {

std::string text(const asio::ip::udp::endpoint& endpoint) {
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// Shared by UDP and TCP flows, so identifiers of both kinds never repeat; it starts at 1, and
// being atomic, flows made at the same time still get distinct numbers.
std::atomic<unsigned long> nextFlowIdentifier{1};

class HostUDPFlow : public AppProxyUDPFlow, public std::enable_shared_from_this<HostUDPFlow> {
public:
    // Copies the local endpoint and the resolver address when the flow is made, so localEndpoint
    // and debugDescription still have them after the listeners go. The count added here is taken
    // back once, by end.
    HostUDPFlow(const std::shared_ptr<ProviderHost::Listeners>& listeners, UdpListener& listener,
                asio::ip::udp::endpoint client, const AnswerSource& source, Datagram query)
        : listeners_(listeners), listener_(listener), local_(listener.localEndpoint),
          resolverAddress_(listeners->resolverAddress),
          client_(std::move(client)), source_(source), query_(std::move(query)), identifier_(nextFlowIdentifier++) {
        ++listeners->unfinishedFlows;
    }
    // A flow dropped without an answer stops counting as unfinished; if the listeners are already
    // gone, there is no count left to change.
    ~HostUDPFlow() override {
        if (auto listeners = listeners_.lock()) end(*listeners);
    }

    std::shared_ptr<HostEndpoint> localEndpoint() const override;

    void openWithLocalEndpoint(std::shared_ptr<HostEndpoint>, Completion completion) override;
    void readDatagrams(ReadCompletion completion) override;
    void writeDatagrams(std::vector<Datagram> datagrams, const EndpointList&, Completion completion) override;
    std::string debugDescription() const override;

private:
    // Weak: a flow the provider keeps does not keep the listeners alive, and once they are gone
    // each call reports closed.
    std::weak_ptr<ProviderHost::Listeners> listeners_;
    UdpListener& listener_;  // held by the listeners: used only while they are
    std::shared_ptr<HostEndpoint> local_;
    std::string resolverAddress_;
    asio::ip::udp::endpoint client_;
    AnswerSource source_;
    Datagram query_;
    unsigned long identifier_;
    // Touched on the host's queue only.
    bool open_ = false;
    bool read_ = false;
    // The exchange lets both writeDatagrams and the destructor call end while unfinishedFlows
    // drops only once.
    std::atomic<bool> ended_{false};  // answered, or let go of

    void end(ProviderHost::Listeners& listeners) {
        if (!ended_.exchange(true)) --listeners.unfinishedFlows;
    }
};

class HostTCPFlow : public AppProxyTCPFlow {
public:
    HostTCPFlow(asio::ip::tcp::socket socket, std::shared_ptr<Endpoint> remote)
        : socket_(std::move(socket)), remote_(std::move(remote)), identifier_(nextFlowIdentifier++) {}

    void openWithLocalEndpoint(std::shared_ptr<HostEndpoint>, Completion completion) override {
        // Stream relaying is not offered by this host.
        completion(flowError(flowErrorNotSupported, "TCP flows are not supported"));
    }
    std::shared_ptr<Endpoint> remoteEndpoint() const override { return remote_; }
    std::string debugDescription() const override {
        std::error_code error;
        auto peer = socket_.remote_endpoint(error);
        return "TCP flow " + std::to_string(identifier_) + " " +
               (error ? std::string("?") : peer.address().to_string() + ":" + std::to_string(peer.port())) +
               " -> " + (remote_ ? remote_->description() : std::string("?"));
    }

private:
    asio::ip::tcp::socket socket_;
    std::shared_ptr<Endpoint> remote_;
    unsigned long identifier_;
};

std::shared_ptr<HostEndpoint> HostUDPFlow::localEndpoint() const { return local_; }

// A second open fails with flowErrorAlreadyOpen; without listeners the completion is told closed
// at once, on the caller's thread.
void HostUDPFlow::openWithLocalEndpoint(std::shared_ptr<HostEndpoint>, Completion completion) {
    auto listeners = listeners_.lock();
    if (!listeners) return completion(closed());
    listeners->queue.run([self = shared_from_this(), completion = std::move(completion)] {
        if (self->open_) {
            completion(flowError(flowErrorAlreadyOpen, "flow is already open"));
            return;
        }
        self->open_ = true;
        completion(std::nullopt);
    });
}

// The first read after open hands over the query with the resolver endpoints and moves it out of
// the flow; a read before open fails with notOpen.
void HostUDPFlow::readDatagrams(ReadCompletion completion) {
    auto listeners = listeners_.lock();
    if (!listeners) return completion(std::nullopt, std::nullopt, closed());
    listeners->queue.run([self = shared_from_this(), completion = std::move(completion)] {
        if (!self->open_) {
            completion(std::nullopt, std::nullopt, notOpen());
            return;
        }
        // The flow carries one datagram; a later read would wait for the client forever.
        if (self->read_) return;
        self->read_ = true;
        // Locked again inside the task, as the listeners may have gone since the call. The
        // datagram then goes with an empty endpoint list.
        auto listeners = self->listeners_.lock();
        std::vector<Datagram> datagrams;
        datagrams.push_back(std::move(self->query_));
        completion(std::move(datagrams), listeners ? listeners->resolverEndpoints : EndpointList{}, std::nullopt);
    });
}

// The answer goes back through the listener that received the query, to the same client, with the
// source taken when the flow was made.
void HostUDPFlow::writeDatagrams(std::vector<Datagram> datagrams, const EndpointList&, Completion completion) {
    auto listeners = listeners_.lock();
    if (!listeners) return completion(closed());
    // A writer on another queue hands its answer over: what a flow holds lives on the host's.
    listeners->queue.run([self = shared_from_this(), datagrams = std::move(datagrams),
                          completion = std::move(completion)]() mutable {
        auto listeners = self->listeners_.lock();
        if (!listeners) return completion(closed());
        if (!self->open_) return completion(notOpen());
        listeners->send({&self->listener_, self->client_, self->source_, std::move(datagrams), std::move(completion)});
        // The flow counts as finished once its datagrams are handed to send; the completion
        // travels with them.
        self->end(*listeners);
    });
}

std::string HostUDPFlow::debugDescription() const {
    return "UDP flow " + std::to_string(identifier_) + " " + text(client_) + " -> " +
           (resolverAddress_.empty() ? std::string("?") : resolverAddress_ + ":" + std::to_string(net::dnsPort));
}

}  // namespace

// Made for each query that a listener takes in, from the client's endpoint and the query's
// datagram.
std::shared_ptr<AppProxyUDPFlow> makeHostUDPFlow(const std::shared_ptr<ProviderHost::Listeners>& listeners,
                                                 UdpListener& listener, asio::ip::udp::endpoint client,
                                                 const AnswerSource& source, Datagram query) {
    return std::make_shared<HostUDPFlow>(listeners, listener, std::move(client), source, std::move(query));
}

std::shared_ptr<AppProxyTCPFlow> makeHostTCPFlow(asio::ip::tcp::socket socket, std::shared_ptr<Endpoint> remote) {
    return std::make_shared<HostTCPFlow>(std::move(socket), std::move(remote));
}

}  // namespace ne
