#pragma once
// The provider host's listening side, internal to the networkextension role: the
// sockets and what is read from and written to them (ProviderHost::Listeners,
// HostListeners.cpp), and the flows that carry one client's query each to the provider
// (HostFlows.cpp). All of it lives on the host's queue unless it says otherwise.

#include "networkextension/DeviceResolver.h"
#include "networkextension/ProviderHost.h"

#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cstring>

namespace ne {

constexpr size_t kBatch = 64;  // datagrams per system call

// Room for one control message of packet information, of either family.
struct alignas(cmsghdr) ControlSpace {
    std::array<unsigned char, CMSG_SPACE(sizeof(in6_pktinfo))> bytes{};
};

// What makes an answer leave from the address its query was sent to, which on a
// wildcard listener the system would not pick by itself: the query's packet
// information, as the control message of the send. Empty on a listener bound to one
// address, which is then the source anyway.
struct AnswerSource {
    ControlSpace control;
    socklen_t length = 0;
    asio::ip::address destination;  // where the query was sent, on a wildcard listener

    static AnswerSource of(msghdr& query) {
        AnswerSource source;
        for (cmsghdr* message = CMSG_FIRSTHDR(&query); message; message = CMSG_NXTHDR(&query, message)) {
            if (message->cmsg_level == IPPROTO_IP && message->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(message), sizeof info);
                info.ipi_ifindex = 0;  // the route picks the interface, as for any answer
                source.set(IPPROTO_IP, IP_PKTINFO, info);
                source.destination = asio::ip::address_v4(ntohl(info.ipi_addr.s_addr));
            } else if (message->cmsg_level == IPPROTO_IPV6 && message->cmsg_type == IPV6_PKTINFO) {
                in6_pktinfo info;  // also for IPv4 queries to an IPv6 listener, as mapped addresses
                std::memcpy(&info, CMSG_DATA(message), sizeof info);
                info.ipi6_ifindex = 0;  // as above
                source.set(IPPROTO_IPV6, IPV6_PKTINFO, info);
                asio::ip::address_v6::bytes_type bytes;
                std::memcpy(bytes.data(), &info.ipi6_addr, bytes.size());
                source.destination = asio::ip::address_v6(bytes);
            }
        }
        return source;
    }

private:
    template <class Info>
    void set(int level, int type, const Info& info) {
        msghdr header{};
        header.msg_control = control.bytes.data();
        header.msg_controllen = control.bytes.size();
        cmsghdr* message = CMSG_FIRSTHDR(&header);
        message->cmsg_level = level;
        message->cmsg_type = type;
        message->cmsg_len = CMSG_LEN(sizeof info);
        std::memcpy(CMSG_DATA(message), &info, sizeof info);
        length = CMSG_SPACE(sizeof info);
    }
};

FlowError flowError(int code, const std::string& reason);
FlowError notOpen();
// For a flow that outlives its host: told at once, on the caller's thread, as the
// host's queue is gone with it.
FlowError closed();

// One UDP socket the host listens on; a query read from it is answered on it. Lives as
// long as the host's Listeners.
struct UdpListener {
    explicit UdpListener(asio::io_context& context) : socket(context) {}
    asio::ip::udp::socket socket;
    asio::ip::udp::endpoint listening;
    std::shared_ptr<HostEndpoint> localEndpoint;  // what its flows name as theirs
    bool watching = false;  // a wait for the socket, or a task that reads it, is due
};

// One listening TCP socket, and its wait after an accept that found no descriptor.
struct TcpListener {
    explicit TcpListener(asio::io_context& context) : acceptor(context), acceptRetry(context) {}
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer acceptRetry;
};

struct ProviderHost::Listeners : std::enable_shared_from_this<ProviderHost::Listeners> {
    Listeners(dispatch::DispatchQueue& queue, std::vector<std::string> nameservers)
        : queue(queue), drainCheck(queue.context()), nameservers(std::move(nameservers)),
          resolverAddress(this->nameservers.empty() ? std::string() : this->nameservers.front()),
          device(queue, resolverAddress, hostLogger()), ownDatagrams(hostLogger()), answersAsQueries(hostLogger()) {}

    // One written answer: the datagrams for one client, the socket they leave by, and
    // what to tell the writer.
    struct Answer {
        UdpListener* listener;
        asio::ip::udp::endpoint client;
        AnswerSource source;
        std::vector<Datagram> datagrams;
        AppProxyFlow::Completion completion;
    };

    dispatch::DispatchQueue& queue;
    // Every socket the host listens on, the first UDP one where it says it listens.
    std::vector<std::unique_ptr<UdpListener>> udp;
    std::vector<std::unique_ptr<TcpListener>> tcp;
    asio::steady_timer drainCheck;
    std::weak_ptr<DNSProxyProviderBase> provider;
    std::vector<std::string> nameservers;  // the upstream servers, in their order
    std::string resolverAddress;           // the one of them the roads send to
    EndpointList resolverEndpoints;  // what every read tells: the system-assigned resolver

    // On the host's queue: flows go to the provider only between its successful start
    // and its stop; while a start is under way the socket is not read, so that queries
    // wait for it; otherwise they go the device's own way. Each start and stop counts,
    // so that a start that completes after a later stop changes nothing.
    bool providerRunning = false;
    bool startUnderWay = false;
    std::uint64_t lifecycle = 0;
    bool answersWithErrors = false;  // every query gets SERVFAIL: the provider cannot start
    // Once draining, the socket is read no more; `drained` is called when the queries
    // read before have all ended, or after kLongestDrain.
    bool draining = false;
    std::function<void()> drained;
    std::chrono::steady_clock::time_point drainDeadline;
    // Flows offered and neither answered nor let go of by the provider. Flows may end on
    // the provider's queue.
    std::atomic<std::size_t> unfinishedFlows{0};
    DeviceResolver device;
    oslog::FailureLog ownDatagrams, answersAsQueries;
    std::unique_ptr<ResolverFileWatch> resolverFile;
    std::function<void(const std::string& address)> resolverObserver;

    // The receive batch, used on the host's queue only.
    std::vector<std::uint8_t> buffers = std::vector<std::uint8_t>(kBatch * net::largestDatagram);
    std::array<mmsghdr, kBatch> messages{};
    std::array<iovec, kBatch> vectors{};
    std::array<sockaddr_storage, kBatch> addresses{};
    std::array<ControlSpace, kBatch> controls{};

    // Answers written during the host queue's task, sent when it ends; all on the host's
    // queue, as are the lists a send uses, which keep their room from one batch to the next.
    std::vector<Answer> answers;
    std::vector<Answer> sendingAnswers;
    std::vector<std::pair<size_t, Datagram*>> datagrams;  // with the answer each belongs to
    std::vector<std::optional<FlowError>> outcomes;

    bool readsQueries(const UdpListener& listener) const {
        return !startUnderWay && !draining && listener.socket.is_open();
    }
    // Each socket waits for queries unless one is due or it is not to be read now.
    void watchSockets();
    void watchSocket(UdpListener& listener);
    void receiveBatches(UdpListener& listener);
    // One system call's datagrams into the batch; their number.
    size_t receiveBatch(UdpListener& listener);
    // Datagram `index` of the batch, to the running provider `owner`, else to the
    // device's resolver.
    void offer(UdpListener& listener, size_t index, DNSProxyProviderBase* owner);
    // Whether the datagram comes from the listener's own address and port: its answer
    // would come back to the listener as a new query, and so on.
    bool fromItself(const UdpListener& listener, const asio::ip::udp::endpoint& client,
                    const AnswerSource& source) const;
    void acceptNext(TcpListener& listener);
    void accepted(asio::ip::tcp::socket socket);
    // On the host's queue: `answer` goes out when the task at hand ends.
    void send(Answer answer);
    void sendAnswers();
    // Datagrams [first, first + count) of the batch, all by one socket, in one system
    // call when the system takes them all; a failure is its answer's outcome.
    void sendDatagrams(size_t first, size_t count);
    // Each answer's completion, all in one task.
    void tellOutcomes();
    void close();
    // Reads no more, then calls `drained` once every query read has ended.
    void drain(std::function<void()> whenDrained);
    void checkDrained();
    // A start or stop from now on, whose number it returns: flows go to the provider only
    // once a start completes, and until then queries wait in the socket when `hold`.
    std::uint64_t nextLifecycle(bool hold);
    // On the host's queue: a start's outcome, unless a later start or stop came since.
    void started(std::uint64_t start, const std::optional<ProviderError>& error);
    // The system-assigned resolver as the file names it, from now on.
    void followResolverFile(const std::filesystem::path& file);
    void useResolvers(const std::vector<std::string>& usable, const std::string& inUse, bool passedOver);
};

// One client datagram, offered as a flow that is opened, read once and answered on the
// socket it came by.
std::shared_ptr<AppProxyUDPFlow> makeHostUDPFlow(const std::shared_ptr<ProviderHost::Listeners>& listeners,
                                                 UdpListener& listener, asio::ip::udp::endpoint client,
                                                 const AnswerSource& source, Datagram query);
// One client connection, offered as a TCP flow, which this host does not relay.
std::shared_ptr<AppProxyTCPFlow> makeHostTCPFlow(asio::ip::tcp::socket socket, std::shared_ptr<Endpoint> remote);

}  // namespace ne
