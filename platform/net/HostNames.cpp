#include "net/HostNames.h"

#include <ares.h>
#include <asio/ip/udp.hpp>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace net {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A lone server is asked twice, the second time after twice the wait; of several, each
// is asked once, in turn, as resolv.conf holds at most three: a look-up ends within 1.5 s,
// before the connection attempt that waits for it times out (2 s), so that what the
// look-up met is what is said.
constexpr int kFirstWaitMs = 500;
constexpr std::size_t kMostServers = 3;
// The server that answered is asked first for this long: a dead one before it then
// costs the look-ups after it nothing.
constexpr auto kRememberAnswering = 10min;
// Once one family's addresses are in, how long the other's are waited for before the
// look-up is told what it has: an upstream that drops one family (AAAA, mostly) costs
// this, not its whole time-out.
constexpr auto kOtherFamilyWait = 50ms;
// Addresses are kept for their time to live, no longer than this, and for this many
// names at most: renewing a connection then waits on no look-up.
constexpr auto kLongestKept = 5min;
constexpr std::size_t kMostNamesKept = 32;
// DNS answer codes c-ares hides.
constexpr int kServerFailure = 2;
constexpr int kRefused = 5;

struct Lookup {
    std::string name;
    std::function<void(Result<HostAddresses>)> done;
};

// Whether this machine has a route to `address` (a datagram socket's connect sends nothing).
bool routed(const asio::ip::address& address) {
    const int fd = ::socket(address.is_v6() ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    const asio::ip::udp::endpoint endpoint(address, 443);
    const bool connected = ::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0;
    ::close(fd);
    return connected;
}

// The addresses a connection tries in turn (RFC 8305): those the machine has a route
// to first, the two families taking turns, IPv6 first when it has a route.
HostAddresses inTurns(const HostAddresses& addresses) {
    HostAddresses families[2], unrouted;  // IPv6, IPv4
    for (const auto& address : addresses) (routed(address) ? families[address.is_v4()] : unrouted).push_back(address);
    HostAddresses ordered;
    for (std::size_t i = 0; i < std::max(families[0].size(), families[1].size()); ++i)
        for (const auto& family : families)
            if (i < family.size()) ordered.push_back(family[i]);
    ordered.insert(ordered.end(), unrouted.begin(), unrouted.end());
    return ordered;
}

// The addresses c-ares found, and the shortest time to live among them.
HostAddresses addressesOf(const ares_addrinfo* result, int& ttl) {
    HostAddresses addresses;
    for (auto* node = result ? result->nodes : nullptr; node; node = node->ai_next) {
        if (node->ai_family == AF_INET) {
            const auto& in = reinterpret_cast<const sockaddr_in*>(node->ai_addr)->sin_addr;
            addresses.push_back(asio::ip::address_v4(ntohl(in.s_addr)));
        } else if (node->ai_family == AF_INET6) {
            asio::ip::address_v6::bytes_type bytes;
            const auto& in6 = reinterpret_cast<const sockaddr_in6*>(node->ai_addr)->sin6_addr;
            std::copy(std::begin(in6.s6_addr), std::end(in6.s6_addr), bytes.begin());
            addresses.push_back(asio::ip::address_v6(bytes));
        } else {
            continue;
        }
        ttl = std::min(ttl, node->ai_ttl);
    }
    return addresses;
}

// A server look-ups are asked of. c-ares takes no IPv6 scope in a server's address, so
// the scope is kept here, by the interface's name, and its index found as each socket
// connects: an interface made again (a USB adapter plugged back, a VPN reconnected) has
// a new index.
struct Upstream {
    std::string text;  // as the process named it
    asio::ip::address address;  // without its scope
    std::string interface;      // the scope's name or number; empty when it has none
};

// `text` as a server: an IP address, an IPv6 one with its scope ("fe80::53%eth0").
Result<Upstream> upstreamOf(const std::string& text) {
    const auto percent = text.find('%');
    std::error_code error;
    const auto address = asio::ip::make_address(text.substr(0, percent), error);
    if (error) return Error{EINVAL, error.message()};
    Upstream upstream{text, address, percent == std::string::npos ? "" : text.substr(percent + 1)};
    if (!upstream.interface.empty() && !address.is_v6()) return Error{EINVAL, "a scope on an IPv4 address"};
    return upstream;
}

// The index of `interface` now; 0 when there is no such interface.
unsigned scopeIndex(const std::string& interface) {
    if (interface.size() < 10 && interface.find_first_not_of("0123456789") == std::string::npos)
        return static_cast<unsigned>(std::strtoul(interface.c_str(), nullptr, 10));
    return ::if_nametoindex(interface.c_str());
}

// "a", "a or b", "a, b or c"
std::string joined(const std::vector<Upstream>& servers) {
    std::string text;
    for (std::size_t i = 0; i < servers.size(); ++i)
        text += (i == 0 ? "" : i + 1 == servers.size() ? " or " : ", ") + servers[i].text;
    return text;
}

// The thread that owns the c-ares channel; everything else only hands it work.
class Resolver {
public:
    static Resolver& shared() {
        static Resolver* instance = [] {
            ares_library_init(ARES_LIB_INIT_ALL);
            auto* resolver = new Resolver;
            std::atexit([] { shared().stop(); });
            return resolver;
        }();
        return *instance;
    }

    void add(Lookup lookup) {
        std::lock_guard lock(mutex_);
        incoming_.push_back(std::move(lookup));
        wake();
    }

    void setUpstream(std::vector<std::string> addresses) {
        std::lock_guard lock(mutex_);
        upstream_ = std::move(addresses);
        upstreamChanged_ = true;
        wake();
    }

private:
    // One look-up: its name's IPv4 and IPv6 addresses asked side by side.
    struct Pending {
        Lookup lookup;
        HostAddresses found;
        int ttl = std::numeric_limits<int>::max();
        int asking = 2;
        int status[2] = {ARES_SUCCESS, ARES_SUCCESS};  // of the IPv4 and the IPv6 look-up
        bool told = false;
        std::optional<Clock::time_point> tellBy;  // once one family's addresses are in
    };
    struct Asked {
        Resolver* resolver;
        std::list<Pending>::iterator pending;
        int family;  // 0: IPv4, 1: IPv6
    };
    struct Kept {
        HostAddresses addresses;
        Clock::time_point until;
    };

    Resolver() : wakeup_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        thread_ = std::thread([this] { run(); });
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            wake();
        }
        if (thread_.joinable()) thread_.join();
    }

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(wakeup_, &one, sizeof one);
    }

    // A channel that reads /etc/hosts, then asks `upstream` in turn (unset: resolv.conf's
    // nameservers; empty: nobody). No search domains: the names are whole.
    void open(const std::optional<std::vector<std::string>>& upstream) {
        if (channel_) ares_destroy(channel_);  // ends the look-ups under way, failed
        channel_ = nullptr;
        kept_.clear();
        setupFailure_.clear();
        servers_.clear();
        answered_.reset();
        answering_.reset();
        lastProblem_ = {};
        ares_options options{};
        options.flags = ARES_FLAG_NOSEARCH;
        options.timeout = kFirstWaitMs;
        options.tries = upstream && upstream->size() > 1 ? 1 : 2;
        const bool asks = !upstream || !upstream->empty();
        options.lookups = const_cast<char*>(asks ? "fb" : "f");
        const int mask = ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_LOOKUPS;
        if (const int status = ares_init_options(&channel_, &options, mask); status != ARES_SUCCESS) {
            channel_ = nullptr;
            setupFailure_ = std::string("the resolver could not be set up: ") + ares_strerror(status);
            return;
        }
        ares_set_socket_functions(channel_, &kSocketFunctions, this);
        if (!upstream) {
            servers_.push_back({"named in /etc/resolv.conf", {}, {}});
            return;
        }
        for (const auto& text : *upstream) {
            auto server = upstreamOf(text);
            if (!server) {
                // Never left with resolv.conf's nameservers, which may name this very proxy.
                return refuse("the upstream resolver " + text + " cannot be used: " + server.error().reason);
            }
            if (servers_.size() < kMostServers) servers_.push_back(std::move(*server));
        }
        if (const auto refused = useServers(0)) return refuse("the upstream resolver " + joined(servers_) +
                                                              " cannot be used: " + *refused);
    }

    void refuse(std::string reason) {
        ares_destroy(channel_);
        channel_ = nullptr;
        setupFailure_ = std::move(reason);
    }

    // Makes the servers the channel's, in their order but `first` before the rest. c-ares
    // takes them only while no look-up is under way.
    std::optional<std::string> useServers(std::size_t first) {
        std::vector<ares_addr_port_node> nodes(servers_.size());
        for (std::size_t i = 0; i < servers_.size(); ++i) {
            const auto& address = servers_[i == 0 ? first : i <= first ? i - 1 : i].address;
            auto& node = nodes[i];
            node.udp_port = node.tcp_port = 53;
            if (address.is_v4()) {
                node.family = AF_INET;
                node.addr.addr4.s_addr = htonl(address.to_v4().to_uint());
            } else {
                node.family = AF_INET6;
                const auto bytes = address.to_v6().to_bytes();
                std::memcpy(&node.addr.addr6, bytes.data(), bytes.size());
            }
            node.next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
        }
        if (const int status = ares_set_servers_ports(channel_, nodes.empty() ? nullptr : nodes.data());
            status != ARES_SUCCESS)
            return ares_strerror(status);
        first_ = first;
        return std::nullopt;
    }

    // Asks first, while no look-up is under way, the server that answered last, for a
    // while; then the servers' own order again.
    void askAnsweringFirst() {
        if (!pending_.empty() || servers_.size() < 2) return;
        std::size_t first = 0;
        if (answering_ && Clock::now() < answering_->until) first = answering_->server;
        if (first != first_) useServers(first);
    }

    void run() {
        std::optional<std::vector<std::string>> upstream;  // unset until a process names one
        open(upstream);
        for (;;) {
            std::vector<Lookup> lookups;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
                lookups.swap(incoming_);
                if (upstreamChanged_) {
                    upstream = upstream_;
                    upstreamChanged_ = false;
                    open(upstream);
                }
            }
            for (Lookup& lookup : lookups) begin(std::move(lookup));
            waitAndProcess();
            tellThoseDue();
        }
        if (channel_) ares_destroy(channel_);
    }

    void begin(Lookup lookup) {
        if (!channel_) {
            const std::string reason = setupFailure_.empty() ? "the resolver could not be set up" : setupFailure_;
            return lookup.done(Error{ENOMEM, reason});
        }
        if (auto found = kept_.find(lookup.name); found != kept_.end()) {
            if (Clock::now() < found->second.until) return lookup.done(inTurns(found->second.addresses));
            kept_.erase(found);
        }
        // A name /etc/hosts holds is never asked of the upstream, not even for its other family.
        if (auto listed = fromHostsFile(lookup.name); !listed.empty()) return lookup.done(inTurns(listed));
        askAnsweringFirst();
        const auto pending = pending_.emplace(pending_.end());
        pending->lookup = std::move(lookup);
        for (int family : {0, 1}) {
            ares_addrinfo_hints hints{};
            hints.ai_family = family == 0 ? AF_INET : AF_INET6;
            ares_getaddrinfo(channel_, pending->lookup.name.c_str(), nullptr, &hints, &Resolver::answered,
                             new Asked{this, pending, family});
        }
    }

    HostAddresses fromHostsFile(const std::string& name) {
        HostAddresses addresses;
        for (const int family : {AF_INET, AF_INET6}) {
            hostent* host = nullptr;
            if (ares_gethostbyname_file(channel_, name.c_str(), family, &host) != ARES_SUCCESS || !host) continue;
            for (char** address = host->h_addr_list; *address; ++address) {
                if (family == AF_INET) {
                    asio::ip::address_v4::bytes_type bytes;
                    std::memcpy(bytes.data(), *address, bytes.size());
                    addresses.push_back(asio::ip::address_v4(bytes));
                } else {
                    asio::ip::address_v6::bytes_type bytes;
                    std::memcpy(bytes.data(), *address, bytes.size());
                    addresses.push_back(asio::ip::address_v6(bytes));
                }
            }
            ares_free_hostent(host);
        }
        return addresses;
    }

    static void answered(void* argument, int status, int, ares_addrinfo* result) {
        const std::unique_ptr<Asked> asked(static_cast<Asked*>(argument));
        Pending& pending = *asked->pending;
        const auto addresses = addressesOf(result, pending.ttl);
        if (result) ares_freeaddrinfo(result);
        pending.status[asked->family] = addresses.empty() && status == ARES_SUCCESS ? ARES_ENODATA : status;
        pending.found.insert(pending.found.end(), addresses.begin(), addresses.end());
        --pending.asking;
        Resolver& resolver = *asked->resolver;
        if (pending.asking > 0) {
            // An address with no route (IPv6 on a network that has none) is no reason to
            // stop waiting for the other family.
            if (!pending.tellBy && std::any_of(addresses.begin(), addresses.end(), routed))
                pending.tellBy = Clock::now() + kOtherFamilyWait;
            return;
        }
        resolver.keep(pending);
        if (!pending.told) resolver.tell(pending);
        resolver.pending_.erase(asked->pending);
    }

    void tell(Pending& pending) {
        pending.told = true;
        if (!pending.found.empty()) {
            if (answered_) answering_ = Answering{*answered_, Clock::now() + kRememberAnswering};
            return pending.lookup.done(inTurns(pending.found));
        }
        // The IPv4 look-up's failure says more, unless it only found no IPv4 address.
        const int status = pending.status[0] == ARES_ENODATA ? pending.status[1] : pending.status[0];
        pending.lookup.done(failure(status));
    }

    void tellThoseDue() {
        const auto now = Clock::now();
        for (Pending& pending : pending_)
            if (!pending.told && pending.tellBy && *pending.tellBy <= now) tell(pending);
    }

    void keep(const Pending& pending) {
        if (pending.found.empty() || pending.ttl <= 0) return;
        const auto now = Clock::now();
        std::erase_if(kept_, [now](const auto& entry) { return entry.second.until <= now; });
        if (kept_.size() >= kMostNamesKept && !kept_.contains(pending.lookup.name)) return;
        const auto ttl = std::min<Clock::duration>(std::chrono::seconds(pending.ttl), kLongestKept);
        kept_[pending.lookup.name] = {pending.found, now + ttl};
    }

    Error failure(int status) const {
        if (servers_.empty()) return {ENOENT, "not in /etc/hosts, and no upstream resolver to ask"};
        const std::string upstream = "the upstream resolver " + joined(servers_);
        switch (status) {
        case ARES_ENOTFOUND:
        case ARES_ENODATA:
        case ARES_ENONAME: return {ENOENT, "name not found"};
        case ARES_ETIMEOUT: return {ETIMEDOUT, "no answer from " + upstream};
        case ARES_ECONNREFUSED:  // every server failed, or answered with an error
        case ARES_EREFUSED:
        case ARES_ESERVFAIL: return problem();
        case ARES_EDESTRUCTION:
        case ARES_ECANCELLED: return {ECANCELED, "the upstream resolver changed during the look-up"};
        default: return {ENOENT, ares_strerror(status)};
        }
    }

    // What the last server that failed met: an answer with an error, or its socket's.
    Error problem() const {
        const Upstream& server = servers_[std::min(lastProblem_.server, servers_.size() - 1)];
        const std::string upstream = "the upstream resolver " + server.text;
        if (lastProblem_.answerCode == kRefused) return {ECONNREFUSED, upstream + " refused the look-up"};
        if (lastProblem_.answerCode == kServerFailure)
            return {ECONNREFUSED, upstream + " could not answer (SERVFAIL)"};
        const int error = lastProblem_.error;
        switch (error) {
        case ENODEV: return {ENODEV, upstream + ": its interface " + server.interface + " is missing"};
        case ENETUNREACH:
        case EHOSTUNREACH:
        case EADDRNOTAVAIL:
        case EINVAL: return {ENETUNREACH, "no route to " + upstream + ": " + std::strerror(error)};
        case ECONNREFUSED: return {ECONNREFUSED, "port unreachable: nothing listens on port 53 of " + upstream};
        default: return {ECONNREFUSED, upstream + " cannot be reached: " + std::strerror(error ? error : EIO)};
        }
    }

    void waitAndProcess() {
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        const int mask = channel_ ? ares_getsock(channel_, sockets, ARES_GETSOCK_MAXNUM) : 0;
        std::vector<pollfd> watched{{wakeup_, POLLIN, 0}};
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            const short events = static_cast<short>((ARES_GETSOCK_READABLE(mask, i) ? POLLIN : 0) |
                                                    (ARES_GETSOCK_WRITABLE(mask, i) ? POLLOUT : 0));
            if (events) watched.push_back({sockets[i], events, 0});
        }
        if (::poll(watched.data(), watched.size(), waitMs()) < 0) return;
        if (watched[0].revents) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto ignored = ::read(wakeup_, &count, sizeof count);
        }
        if (!channel_) return;
        bool any = false;
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (!watched[i].revents) continue;
            any = true;
            const bool readable = watched[i].revents & (POLLIN | POLLERR | POLLHUP);
            const bool writable = watched[i].revents & POLLOUT;
            ares_process_fd(channel_, readable ? watched[i].fd : ARES_SOCKET_BAD,
                            writable ? watched[i].fd : ARES_SOCKET_BAD);
        }
        if (!any) ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // the time-outs
    }

    // Until c-ares's next time-out or a look-up's wait for its other family, a second at most.
    int waitMs() const {
        timeval longest{1, 0}, wait{};
        const timeval* due = channel_ ? ares_timeout(channel_, &longest, &wait) : &longest;
        auto ms = due->tv_sec * 1000 + due->tv_usec / 1000;
        const auto now = Clock::now();
        for (const Pending& pending : pending_)
            if (!pending.told && pending.tellBy)
                ms = std::min<long>(ms, std::chrono::ceil<std::chrono::milliseconds>(*pending.tellBy - now).count());
        return static_cast<int>(std::max<long>(ms, 0));
    }

    // c-ares's sockets, made here so that an IPv6 server keeps its scope, which server
    // each reaches is known (to say what failed, and which answered), and a connect that
    // found no route or no interface can be told from a refusal.
    static ares_socket_t openSocket(int family, int type, int protocol, void*) {
        return ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    }
    static int closeSocket(ares_socket_t fd, void* argument) {
        static_cast<Resolver*>(argument)->socketServer_.erase(fd);
        return ::close(fd);
    }
    static int connectSocket(ares_socket_t fd, const sockaddr* address, ares_socklen_t length, void* argument) {
        auto& self = *static_cast<Resolver*>(argument);
        const std::size_t server = self.serverAt(address);
        self.socketServer_[fd] = server;
        sockaddr_in6 scoped;
        if (server < self.servers_.size() && !self.servers_[server].interface.empty() && length >= sizeof scoped) {
            std::memcpy(&scoped, address, sizeof scoped);
            scoped.sin6_scope_id = scopeIndex(self.servers_[server].interface);
            if (scoped.sin6_scope_id == 0) return self.failed(server, ENODEV);
            address = reinterpret_cast<const sockaddr*>(&scoped);
        }
        if (::connect(fd, address, length) == 0 || errno == EINPROGRESS) return 0;
        return self.failed(server, errno);
    }
    static ares_ssize_t receive(ares_socket_t fd, void* buffer, size_t length, int flags, sockaddr* from,
                                ares_socklen_t* fromLength, void* argument) {
        auto& self = *static_cast<Resolver*>(argument);
        const auto received = ::recvfrom(fd, buffer, length, flags, from, fromLength);
        const auto server = self.socketServer_.find(fd);
        if (server == self.socketServer_.end()) return received;
        if (from && received >= 4) {  // a whole datagram (c-ares reads TCP with no `from`)
            // c-ares passes over a server that answers REFUSED or SERVFAIL, and says neither.
            const int code = static_cast<const unsigned char*>(buffer)[3] & 0x0f;
            if (code == kRefused || code == kServerFailure)
                self.lastProblem_ = {server->second, 0, code};
            else
                self.answered_ = server->second;
        } else if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            self.failed(server->second, errno);  // port unreachable, said by ICMP to a UDP socket
        }
        return received;
    }
    static ares_ssize_t send(ares_socket_t fd, const iovec* parts, int count, void*) {
        return ::writev(fd, parts, count);
    }

    // The server `address` is (c-ares gives it without its scope); past the end when none.
    std::size_t serverAt(const sockaddr* address) const {
        for (std::size_t i = 0; i < servers_.size(); ++i) {
            const asio::ip::udp::endpoint endpoint(servers_[i].address, 53);
            if (address->sa_family != endpoint.data()->sa_family) continue;
            const bool same = address->sa_family == AF_INET
                ? std::memcmp(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr,
                              &reinterpret_cast<const sockaddr_in*>(endpoint.data())->sin_addr, sizeof(in_addr)) == 0
                : std::memcmp(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr,
                              &reinterpret_cast<const sockaddr_in6*>(endpoint.data())->sin6_addr, sizeof(in6_addr)) == 0;
            if (same) return i;
        }
        return servers_.size();
    }

    int failed(std::size_t server, int error) {
        lastProblem_ = {server, error, 0};
        errno = error;
        return -1;
    }

    static constexpr ares_socket_functions kSocketFunctions{openSocket, closeSocket, connectSocket, receive, send};

    const int wakeup_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Lookup> incoming_;
    std::vector<std::string> upstream_;
    bool upstreamChanged_ = false;
    bool stopping_ = false;
    // The thread's own.
    ares_channel channel_ = nullptr;
    std::vector<Upstream> servers_;  // in the order the process named them
    std::size_t first_ = 0;          // the one the channel asks first
    std::string setupFailure_;       // why there is no channel
    std::map<ares_socket_t, std::size_t> socketServer_;  // which server each socket reaches
    struct Problem {
        std::size_t server = 0;
        int error = 0;       // of its socket
        int answerCode = 0;  // of its answer
    } lastProblem_;
    std::optional<std::size_t> answered_;  // the server whose socket took an answer last
    struct Answering {
        std::size_t server;
        Clock::time_point until;
    };
    std::optional<Answering> answering_;  // the server that answered a look-up, asked first until then
    std::list<Pending> pending_;
    std::map<std::string, Kept> kept_;
};

}  // namespace

void lookUpHost(const std::string& name, std::function<void(Result<HostAddresses>)> done) {
    Resolver::shared().add({name, std::move(done)});
}

void setUpstreamResolvers(std::vector<std::string> addresses) {
    Resolver::shared().setUpstream(std::move(addresses));
}

}  // namespace net
