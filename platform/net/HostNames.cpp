#include "net/HostNames.h"

#include <ares.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace net {

namespace {

// Each server is asked twice, the second time after twice the wait: a look-up ends
// within about two seconds, the time-out of the requests that wait for it.
constexpr int kFirstWaitMs = 700;
constexpr int kTries = 2;

struct Lookup {
    std::string name;
    std::function<void(Result<HostAddresses>)> done;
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
        ares_options options{};
        options.flags = ARES_FLAG_NOSEARCH;
        options.timeout = kFirstWaitMs;
        options.tries = kTries;
        const bool asks = !upstream || *upstream;
        options.lookups = const_cast<char*>(asks ? "fb" : "f");
        const int mask = ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_LOOKUPS;
        if (ares_init_options(&channel_, &options, mask) != ARES_SUCCESS) {
            channel_ = nullptr;
            return;
        }
        if (upstream && *upstream) {
            const std::string& address = **upstream;
            const std::string server = address.find(':') == std::string::npos ? address + ":53" : "[" + address + "]:53";
            ares_set_servers_ports_csv(channel_, server.c_str());
        }
        upstreamName_ = !upstream ? "named in /etc/resolv.conf" : *upstream ? **upstream : "";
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
        }
        if (channel_) ares_destroy(channel_);
    }

    void begin(Lookup lookup) {
        if (!channel_) return lookup.done(Error{ENOMEM, "the resolver could not be set up"});
        ares_addrinfo_hints hints{};
        hints.ai_family = AF_UNSPEC;
        auto* pending = new Lookup(std::move(lookup));
        ares_getaddrinfo(channel_, pending->name.c_str(), nullptr, &hints, &Resolver::answered, pending);
    }

    static void answered(void* argument, int status, int, ares_addrinfo* result) {
        std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(argument));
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
            }
        }
        if (result) ares_freeaddrinfo(result);
        if (status == ARES_SUCCESS && !addresses.empty()) return lookup->done(std::move(addresses));
        lookup->done(shared().failure(status));
    }

    // Runs on the thread, from within c-ares's callback.
    Error failure(int status) const {
        if (upstreamName_.empty()) return {EHOSTUNREACH, "not in /etc/hosts, and no upstream resolver to ask"};
        switch (status) {
        case ARES_ENOTFOUND:
        case ARES_ENODATA:
        case ARES_ENONAME: return {EHOSTUNREACH, "name not found"};
        case ARES_ETIMEOUT: return {ETIMEDOUT, "no answer from the upstream resolver " + upstreamName_};
        case ARES_ECONNREFUSED:
        case ARES_EREFUSED:
        case ARES_ESERVFAIL: return {ECONNREFUSED, "refused by the upstream resolver " + upstreamName_};
        case ARES_EDESTRUCTION:
        case ARES_ECANCELLED: return {ECANCELED, "the upstream resolver changed during the look-up"};
        default: return {EHOSTUNREACH, ares_strerror(status)};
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
        timeval longest{1, 0}, wait{};
        const timeval* due = channel_ ? ares_timeout(channel_, &longest, &wait) : &longest;
        const int waitMs = static_cast<int>(due->tv_sec * 1000 + due->tv_usec / 1000);
        if (::poll(watched.data(), watched.size(), waitMs) < 0) return;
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

    const int wakeup_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Lookup> incoming_;
    std::optional<std::string> upstream_;
    bool upstreamChanged_ = false;
    bool stopping_ = false;
    // The thread's own.
    ares_channel channel_ = nullptr;
    std::string upstreamName_;  // empty when there is none to ask
};

}  // namespace

void lookUpHost(const std::string& name, std::function<void(Result<HostAddresses>)> done) {
    Resolver::shared().add({name, std::move(done)});
}

void setUpstreamResolver(std::optional<std::string> address) { Resolver::shared().setUpstream(std::move(address)); }

}  // namespace net
