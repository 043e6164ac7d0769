#include "net/HostNames.h"

#include <ares.h>
#include <asio/ip/udp.hpp>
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

// Each server is asked twice, the second time after twice the wait: a look-up ends
// within 1.5 s, before the connection attempt that waits for it times out (2 s), so
// that what the look-up met is what is said.
constexpr int kFirstWaitMs = 500;
constexpr int kTries = 2;
// Once one family's addresses are in, how long the other's are waited for before the
// look-up is told what it has: an upstream that drops one family (AAAA, mostly) costs
// this, not its whole time-out.
constexpr auto kOtherFamilyWait = 50ms;
// Addresses are kept for their time to live, no longer than this, and for this many
// names at most: renewing a connection then waits on no look-up.
constexpr auto kLongestKept = 5min;
constexpr std::size_t kMostNamesKept = 32;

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

// The addresses a connection tries in turn: those the machine has a route to first.
HostAddresses routedFirst(HostAddresses addresses) {
    std::stable_partition(addresses.begin(), addresses.end(), routed);
    return addresses;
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

// The server look-ups are asked of. c-ares takes no IPv6 scope in a server's address,
// so the scope is kept here and given to its sockets as they connect.
struct Upstream {
    std::string text;  // as the process named it; empty when there is none
    asio::ip::address address;
};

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

    void setUpstream(std::optional<std::string> address) {
        std::lock_guard lock(mutex_);
        upstream_ = std::move(address);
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

    // A channel that reads /etc/hosts, then asks `upstream` (unset: resolv.conf's
    // nameservers; none: nobody). No search domains: the names are whole.
    void open(const std::optional<std::optional<std::string>>& upstream) {
        if (channel_) ares_destroy(channel_);  // ends the look-ups under way, failed
        channel_ = nullptr;
        kept_.clear();
        setupFailure_.clear();
        server_ = {};
        ares_options options{};
        options.flags = ARES_FLAG_NOSEARCH;
        options.timeout = kFirstWaitMs;
        options.tries = kTries;
        const bool asks = !upstream || *upstream;
        options.lookups = const_cast<char*>(asks ? "fb" : "f");
        const int mask = ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_LOOKUPS;
        if (const int status = ares_init_options(&channel_, &options, mask); status != ARES_SUCCESS) {
            channel_ = nullptr;
            setupFailure_ = std::string("the resolver could not be set up: ") + ares_strerror(status);
            return;
        }
        ares_set_socket_functions(channel_, &kSocketFunctions, this);
        if (!upstream) {
            server_.text = "named in /etc/resolv.conf";
        } else if (*upstream) {
            server_.text = **upstream;
            if (const auto refused = useServer(**upstream)) {
                // Never left with resolv.conf's nameservers, which may name this very proxy.
                ares_destroy(channel_);
                channel_ = nullptr;
                setupFailure_ = "the upstream resolver " + **upstream + " cannot be used: " + *refused;
            }
        }
    }

    // Makes `text` (an IP address, an IPv6 one with its scope) the channel's only server.
    std::optional<std::string> useServer(const std::string& text) {
        std::error_code error;
        const auto address = asio::ip::make_address(text, error);
        if (error) return error.message();
        ares_addr_port_node server{};
        server.udp_port = server.tcp_port = 53;
        if (address.is_v4()) {
            server.family = AF_INET;
            server.addr.addr4.s_addr = htonl(address.to_v4().to_uint());
        } else {
            server.family = AF_INET6;
            const auto bytes = address.to_v6().to_bytes();
            std::memcpy(&server.addr.addr6, bytes.data(), bytes.size());
        }
        if (const int status = ares_set_servers_ports(channel_, &server); status != ARES_SUCCESS)
            return ares_strerror(status);
        server_.address = address;
        return std::nullopt;
    }

    void run() {
        std::optional<std::optional<std::string>> upstream;  // unset until a process names one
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
            if (Clock::now() < found->second.until) return lookup.done(routedFirst(found->second.addresses));
            kept_.erase(found);
        }
        // A name /etc/hosts holds is never asked of the upstream, not even for its other family.
        if (auto listed = fromHostsFile(lookup.name); !listed.empty()) return lookup.done(routedFirst(std::move(listed)));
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
            if (!pending.found.empty() && !pending.tellBy) pending.tellBy = Clock::now() + kOtherFamilyWait;
            return;
        }
        resolver.keep(pending);
        if (!pending.told) resolver.tell(pending);
        resolver.pending_.erase(asked->pending);
    }

    void tell(Pending& pending) {
        pending.told = true;
        if (!pending.found.empty()) return pending.lookup.done(routedFirst(pending.found));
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
        const std::string& upstream = server_.text;
        if (upstream.empty()) return {ENOENT, "not in /etc/hosts, and no upstream resolver to ask"};
        switch (status) {
        case ARES_ENOTFOUND:
        case ARES_ENODATA:
        case ARES_ENONAME: return {ENOENT, "name not found"};
        case ARES_ETIMEOUT: return {ETIMEDOUT, "no answer from the upstream resolver " + upstream};
        case ARES_ECONNREFUSED:
            if (lastConnectError_ == ENETUNREACH || lastConnectError_ == EHOSTUNREACH ||
                lastConnectError_ == EADDRNOTAVAIL || lastConnectError_ == EINVAL)
                return {ENETUNREACH,
                        "no route to the upstream resolver " + upstream + ": " + std::strerror(lastConnectError_)};
            return {ECONNREFUSED, "the upstream resolver " + upstream + " refused the look-up"};
        case ARES_EREFUSED: return {ECONNREFUSED, "the upstream resolver " + upstream + " refused the look-up"};
        case ARES_ESERVFAIL:
            return {ECONNREFUSED, "the upstream resolver " + upstream + " could not answer (SERVFAIL)"};
        case ARES_EDESTRUCTION:
        case ARES_ECANCELLED: return {ECANCELED, "the upstream resolver changed during the look-up"};
        default: return {ENOENT, ares_strerror(status)};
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

    // c-ares's sockets, made here so that an IPv6 server keeps its scope, and a connect
    // that found no route can be told from a refusal.
    static ares_socket_t openSocket(int family, int type, int protocol, void*) {
        return ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    }
    static int closeSocket(ares_socket_t fd, void*) { return ::close(fd); }
    static int connectSocket(ares_socket_t fd, const sockaddr* address, ares_socklen_t length, void* argument) {
        auto& self = *static_cast<Resolver*>(argument);
        sockaddr_in6 scoped;
        const auto& upstream = self.server_.address;
        if (address->sa_family == AF_INET6 && length >= sizeof scoped && upstream.is_v6()) {
            std::memcpy(&scoped, address, sizeof scoped);
            const auto bytes = upstream.to_v6().to_bytes();
            if (scoped.sin6_scope_id == 0 && std::memcmp(&scoped.sin6_addr, bytes.data(), bytes.size()) == 0) {
                scoped.sin6_scope_id = upstream.to_v6().scope_id();
                address = reinterpret_cast<const sockaddr*>(&scoped);
            }
        }
        const int result = ::connect(fd, address, length);
        self.lastConnectError_ = result == 0 || errno == EINPROGRESS ? 0 : errno;
        return result;
    }
    static ares_ssize_t receive(ares_socket_t fd, void* buffer, size_t length, int flags, sockaddr* from,
                                ares_socklen_t* fromLength, void*) {
        return ::recvfrom(fd, buffer, length, flags, from, fromLength);
    }
    static ares_ssize_t send(ares_socket_t fd, const iovec* parts, int count, void*) {
        return ::writev(fd, parts, count);
    }
    static constexpr ares_socket_functions kSocketFunctions{openSocket, closeSocket, connectSocket, receive, send};

    const int wakeup_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Lookup> incoming_;
    std::optional<std::string> upstream_;
    bool upstreamChanged_ = false;
    bool stopping_ = false;
    // The thread's own.
    ares_channel channel_ = nullptr;
    Upstream server_;
    std::string setupFailure_;  // why there is no channel
    int lastConnectError_ = 0;
    std::list<Pending> pending_;
    std::map<std::string, Kept> kept_;
};

}  // namespace

void lookUpHost(const std::string& name, std::function<void(Result<HostAddresses>)> done) {
    Resolver::shared().add({name, std::move(done)});
}

void setUpstreamResolver(std::optional<std::string> address) { Resolver::shared().setUpstream(std::move(address)); }

}  // namespace net
