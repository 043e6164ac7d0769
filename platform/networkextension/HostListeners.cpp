#include "networkextension/HostListeners.h"

#include "net/HostNames.h"
#include "net/QueryBounds.h"

#include <algorithm>
#include <cerrno>

namespace ne {

namespace {

// Batches taken in one task before the queue's other work gets its turn.
constexpr size_t kBatchesPerTurn = 16;
// After an accept that failed for want of descriptors: what the backlog holds waits
// this long, instead of making the loop spin on a listener that stays readable.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
// A drain waits for the queries already read: each road answers or gives up on a query
// within its time-out (two seconds on every road), which this outlasts.
constexpr auto kLongestDrain = std::chrono::seconds(3);
// How often a drain looks whether they have all ended.
constexpr auto kDrainCheck = std::chrono::milliseconds(10);

// An answer (QR bit set) is no query: the client that sent it would be a resolver
// answering a query it thinks we sent, and forwarding it would start a loop between
// two such. A datagram too short to tell is offered as any other.
bool isResponse(const Datagram& datagram) { return datagram.size() > 2 && (datagram[2] & 0x80); }

// SERVFAIL for `query`, as a resolver that cannot answer sends it: the query's ID,
// opcode, recursion flag and first question; none for a datagram without a header.
std::optional<Datagram> serverFailure(const Datagram& query) {
    constexpr std::size_t header = 12;
    if (query.size() < header) return std::nullopt;
    std::size_t end = header;
    if (query[4] != 0 || query[5] != 0) {
        while (end < query.size() && query[end] != 0 && query[end] < 64) end += 1 + query[end];
        end = end + 5 <= query.size() && query[end] == 0 ? end + 5 : header;  // the name, its type and class
    }
    Datagram answer(query.begin(), query.begin() + static_cast<std::ptrdiff_t>(end));
    answer[2] = static_cast<std::uint8_t>(0x80 | (query[2] & 0x79));  // QR; opcode and RD kept
    answer[3] = 0x82;                                                  // RA, SERVFAIL
    std::fill(answer.begin() + 4, answer.begin() + header, 0);
    answer[5] = end > header ? 1 : 0;
    return answer;
}

}  // namespace

void ProviderHost::Listeners::watchSockets() {
    for (auto& listener : udp) watchSocket(*listener);
}

void ProviderHost::Listeners::watchSocket(UdpListener& listener) {
    if (listener.watching || !readsQueries(listener)) return;
    listener.watching = true;
    listener.socket.async_wait(asio::ip::udp::socket::wait_read,
                               [weak = weak_from_this(), &listener](const std::error_code& error) {
                                   auto self = weak.lock();
                                   if (!self) return;
                                   listener.watching = false;
                                   if (error != asio::error::operation_aborted && self->readsQueries(listener))
                                       self->receiveBatches(listener);
                               });
}

void ProviderHost::Listeners::receiveBatches(UdpListener& listener) {
    auto owner = providerRunning ? provider.lock() : nullptr;
    for (size_t round = 0; round < kBatchesPerTurn; ++round) {
        const size_t count = receiveBatch(listener);
        for (size_t i = 0; i < count; ++i) offer(listener, i, owner.get());
        if (count < kBatch) {
            // Watched again after the work these queries queued, so they go out first.
            listener.watching = true;
            queue.async([weak = weak_from_this(), &listener] {
                if (auto self = weak.lock()) {
                    listener.watching = false;
                    self->watchSocket(listener);
                }
            });
            return;
        }
    }
    // More may wait: take it in a later task, after the queue's other work.
    listener.watching = true;
    queue.async([weak = weak_from_this(), &listener] {
        auto self = weak.lock();
        if (!self) return;
        listener.watching = false;
        if (self->readsQueries(listener)) self->receiveBatches(listener);
    });
}

size_t ProviderHost::Listeners::receiveBatch(UdpListener& listener) {
    for (size_t i = 0; i < kBatch; ++i) {
        vectors[i] = {buffers.data() + i * net::largestDatagram, net::largestDatagram};
        messages[i].msg_hdr = {&addresses[i], sizeof addresses[i], &vectors[i], 1,
                               controls[i].bytes.data(), controls[i].bytes.size(), 0};
    }
    int count;
    do {
        count = ::recvmmsg(listener.socket.native_handle(), messages.data(), kBatch, MSG_DONTWAIT, nullptr);
    } while (count < 0 && errno == EINTR);
    return count < 0 ? 0 : static_cast<size_t>(count);  // empty, or closed: the wait ends at once
}

void ProviderHost::Listeners::offer(UdpListener& listener, size_t index, DNSProxyProviderBase* owner) {
    auto& header = messages[index].msg_hdr;
    // Larger than any DNS message: there is no whole query to answer.
    if (header.msg_flags & MSG_TRUNC) return;
    asio::ip::udp::endpoint client;
    std::memcpy(client.data(), header.msg_name, header.msg_namelen);
    client.resize(header.msg_namelen);
    const auto* start = buffers.data() + index * net::largestDatagram;
    Datagram query(start, start + messages[index].msg_len);
    AnswerSource source = AnswerSource::of(header);
    if (fromItself(listener, client, source))
        return ownDatagrams.add("Dropped a datagram from this listener's own address");
    if (isResponse(query)) return answersAsQueries.add("Dropped an answer that came as a query");
    // With nowhere to send it, an error answer at once rather than a client that waits
    // out its time-out.
    if (answersWithErrors || (!owner && resolverAddress.empty())) {
        if (auto failure = serverFailure(query)) send({&listener, client, source, {std::move(*failure)}, [](auto) {}});
        return;
    }
    if (owner) {
        owner->handleNewFlow(makeHostUDPFlow(shared_from_this(), listener, client, source, std::move(query)));
        return;
    }
    device.resolve(std::move(query), [weak = weak_from_this(), &listener, client, source](Datagram answer) {
        std::vector<Datagram> datagrams;
        datagrams.push_back(std::move(answer));
        if (auto self = weak.lock()) self->send({&listener, client, source, std::move(datagrams), [](auto) {}});
    });
}

bool ProviderHost::Listeners::fromItself(const UdpListener& listener, const asio::ip::udp::endpoint& client,
                                         const AnswerSource& source) const {
    const auto& listening = listener.listening;
    if (client.port() != listening.port()) return false;
    const auto& own = listening.address().is_unspecified() ? source.destination : listening.address();
    return client.address() == own;
}

void ProviderHost::Listeners::send(Answer answer) {
    answers.push_back(std::move(answer));
    // Sent when the task is done, together with what it writes meanwhile.
    if (answers.size() == 1)
        queue.atEndOfTask([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->sendAnswers();
        });
}

void ProviderHost::Listeners::sendAnswers() {
    sendingAnswers.swap(answers);
    outcomes.assign(sendingAnswers.size(), std::nullopt);
    datagrams.clear();
    for (size_t answer = 0; answer < sendingAnswers.size(); ++answer)
        for (auto& datagram : sendingAnswers[answer].datagrams) datagrams.emplace_back(answer, &datagram);
    // Batches of consecutive datagrams that leave by one socket.
    for (size_t first = 0, count = 0; first < datagrams.size(); first += count) {
        const UdpListener* by = sendingAnswers[datagrams[first].first].listener;
        count = 1;
        while (count < kBatch && first + count < datagrams.size() &&
               sendingAnswers[datagrams[first + count].first].listener == by)
            ++count;
        sendDatagrams(first, count);
    }
    tellOutcomes();
}

void ProviderHost::Listeners::sendDatagrams(size_t first, size_t count) {
    std::array<mmsghdr, kBatch> headers{};
    std::array<iovec, kBatch> parts{};
    for (size_t i = 0; i < count; ++i) {
        auto& [index, datagram] = datagrams[first + i];
        auto& answer = sendingAnswers[index];
        auto& source = answer.source;
        parts[i] = {datagram->data(), datagram->size()};
        headers[i].msg_hdr = {answer.client.data(), static_cast<socklen_t>(answer.client.size()), &parts[i], 1,
                              source.length ? source.control.bytes.data() : nullptr, source.length, 0};
    }
    auto& socket = sendingAnswers[datagrams[first].first].listener->socket;
    const int fd = socket.is_open() ? socket.native_handle() : -1;
    for (size_t sent = 0; sent < count;) {
        const int result = fd < 0 ? -1 : ::sendmmsg(fd, headers.data() + sent, static_cast<unsigned>(count - sent), 0);
        if (result > 0) {
            sent += static_cast<size_t>(result);
            continue;
        }
        const int number = fd < 0 ? EBADF : errno;
        if (number == EINTR) continue;
        // The first unsent datagram failed; the rest go on.
        outcomes[datagrams[first + sent].first] =
            flowError(flowErrorSendFailed, std::error_code(number, std::system_category()).message());
        ++sent;
    }
}

void ProviderHost::Listeners::tellOutcomes() {
    for (size_t i = 0; i < sendingAnswers.size(); ++i) sendingAnswers[i].completion(outcomes[i]);
    sendingAnswers.clear();
}

void ProviderHost::Listeners::close() {
    std::error_code ignored;
    for (auto& listener : udp) listener->socket.close(ignored);
    for (auto& listener : tcp) listener->acceptor.close(ignored);
    drainCheck.cancel();
}

void ProviderHost::Listeners::drain(std::function<void()> whenDrained) {
    draining = true;
    drained = std::move(whenDrained);
    drainDeadline = std::chrono::steady_clock::now() + kLongestDrain;
    // TCP connections close unanswered anyway: none is taken any more.
    std::error_code ignored;
    for (auto& listener : tcp) listener->acceptor.cancel(ignored);
    checkDrained();
}

void ProviderHost::Listeners::checkDrained() {
    // An answer written is sent when its task ends, which may come after this check.
    const bool ended = unfinishedFlows == 0 && device.queriesInFlight() == 0 && answers.empty();
    if (ended || std::chrono::steady_clock::now() >= drainDeadline) {
        if (!ended)
            hostLogger().error("Stopped waiting for %{public}d queries after %{public}d s",
                               static_cast<int>(unfinishedFlows + device.queriesInFlight()),
                               static_cast<int>(kLongestDrain.count()));
        if (auto whenDrained = std::exchange(drained, nullptr)) whenDrained();
        return;
    }
    drainCheck.expires_after(kDrainCheck);
    drainCheck.async_wait([weak = weak_from_this()](const std::error_code& error) {
        if (auto self = weak.lock(); self && !error) self->checkDrained();
    });
}

std::uint64_t ProviderHost::Listeners::nextLifecycle(bool hold) {
    providerRunning = false;
    startUnderWay = hold;
    watchSockets();
    return ++lifecycle;
}

void ProviderHost::Listeners::started(std::uint64_t start, const std::optional<ProviderError>& error) {
    if (lifecycle != start) return;
    startUnderWay = false;
    providerRunning = !error;
    watchSockets();
}

void ProviderHost::Listeners::followResolverFile(const std::filesystem::path& file) {
    if (resolverAddress.empty())
        hostLogger().error("No system resolver: %{public}s names no nameserver but this proxy itself; name the "
                           "upstream DNS server there, or start the host with --resolver ADDRESS",
                           file.string());
    Listening listening;
    for (const auto& listener : udp) listening.push_back(listener->listening);
    resolverFile = std::make_unique<ResolverFileWatch>(
        queue, file, std::move(listening), nameservers,
        [this](const auto& usable, const auto& inUse, bool passedOver) { useResolvers(usable, inUse, passedOver); });
}

void ProviderHost::Listeners::useResolvers(const std::vector<std::string>& usable, const std::string& inUse,
                                           bool passedOver) {
    if (usable.empty()) {
        hostLogger().error("%{public}s names no usable nameserver; the system resolver stays %{public}s",
                           resolverFile->file().string(), resolverAddress.empty() ? "none" : resolverAddress);
        return;
    }
    if (usable != nameservers) {
        nameservers = usable;
        net::setUpstreamResolvers(nameservers);
    }
    if (inUse == resolverAddress) return;
    if (passedOver)
        hostLogger().error("System resolver now %{public}s, was %{public}s, which answered none of the last queries "
                           "sent to it", inUse, resolverAddress);
    else
        hostLogger().info("System resolver now %{public}s, was %{public}s", inUse,
                          resolverAddress.empty() ? "none" : resolverAddress);
    resolverAddress = inUse;
    resolverEndpoints.assign(1, HostEndpoint::make(resolverAddress, std::to_string(net::dnsPort)));
    device.setResolverAddress(resolverAddress);
    if (resolverObserver) resolverObserver(resolverAddress);
}

void ProviderHost::Listeners::acceptNext(TcpListener& listener) {
    std::weak_ptr<Listeners> weak = weak_from_this();
    listener.acceptor.async_accept([weak, &listener](const std::error_code& error, asio::ip::tcp::socket socket) {
        auto self = weak.lock();
        if (!self || error == asio::error::operation_aborted || !listener.acceptor.is_open()) return;
        if (!error) {
            self->accepted(std::move(socket));
            return self->acceptNext(listener);
        }
        if (error != asio::error::no_descriptors && error != asio::error::no_buffer_space &&
            error != asio::error::no_memory && error.value() != ENFILE)
            return self->acceptNext(listener);
        oslog::networkFailures("descriptors").add("Cannot accept a TCP connection: " + error.message());
        listener.acceptRetry.expires_after(kAcceptRetry);
        listener.acceptRetry.async_wait([weak, &listener](const std::error_code& waited) {
            if (auto self = weak.lock(); self && !waited && listener.acceptor.is_open()) self->acceptNext(listener);
        });
    });
}

void ProviderHost::Listeners::accepted(asio::ip::tcp::socket socket) {
    // With no provider running, the device has no DNS over TCP here: the connection closes.
    auto owner = providerRunning ? provider.lock() : nullptr;
    if (!owner) return;
    std::shared_ptr<Endpoint> remote;
    if (!resolverAddress.empty()) remote = HostEndpoint::make(resolverAddress, std::to_string(net::dnsPort));
    // A declined flow is dropped here, which closes the client's connection.
    owner->handleNewFlow(makeHostTCPFlow(std::move(socket), remote));
}

}  // namespace ne
