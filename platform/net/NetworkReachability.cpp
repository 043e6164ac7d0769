/*
 * Reports how reachable an address or host is by reading the kernel's routing tables, and pushes
 * changes to subscribers. One ChangeSource owns an rtnetlink event socket that a detached thread
 * reads. Each batch bumps a counter and posts at most one pending task per subscriber.
 * RouteReachability reads flags on demand: it resolves the target (again on every read for a
 * name), finds the route to it, or a usable default route for the all-zero address, and checks the
 * outgoing link. setDispatchQueue subscribes a target, and each posted task reads the flags again
 * and calls the callback only when they differ from the flags last delivered.
 */
#include "net/NetworkReachability.h"

#include "dispatch/Dispatch.h"
#include "net/Netlink.h"

#include <linux/rtnetlink.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace net {
namespace {

// Any family other than AF_INET is read as sockaddr_in6.
bool isAnyAddress(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr == INADDR_ANY;
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    return IN6_IS_ADDR_UNSPECIFIED(&in6.sin6_addr);
}

// Flags of the path that a route gives, with the link it leaves through.
ReachabilityFlags pathFlags(const netlink::Route& route, const netlink::Link& link) {
    // A route with no gateway means the target sits on the outgoing link itself, hence isDirect.
    ReachabilityFlags flags = reachability::reachable;
    if (!route.hasGateway) flags |= reachability::isDirect;
    if (netlink::isWirelessWideArea(link.name)) flags |= reachability::isWWAN;
    return flags;
}

// The process's one subscription to link, address and route changes. Its thread
// reads each batch of events, counts it, and then tells every subscriber with a task
// on the subscriber's queue; a subscriber whose task has not started yet is not told
// again, so a burst costs it a task or two. Never destroyed: the thread polls for
// the process's whole life.
class ChangeSource {
public:
    struct Subscriber {
        Subscriber(dispatch::DispatchQueue& queue, std::function<void()> onChange)
            : queue(queue), onChange(std::move(onChange)) {}
        dispatch::DispatchQueue& queue;
        const std::function<void()> onChange;
        std::mutex mutex;
        bool told = false;  // a task is queued and has not started
        bool removed = false;
    };

    // The instance is allocated once and never freed, so the `this` captured by the detached
    // thread stays valid even during static destruction.
    static ChangeSource& shared() {
        static ChangeSource& source = *new ChangeSource;
        return source;
    }

    bool watching() const { return static_cast<bool>(socket_); }
    std::uint64_t count() const { return count_.load(std::memory_order_acquire); }

    Result<> add(std::shared_ptr<Subscriber> subscriber) {
        // If the socket failed to open, every add fails with that same stored error.
        if (!watching()) return socket_.error();
        std::lock_guard lock(mutex_);
        subscribers_.push_back(std::move(subscriber));
        return {};
    }

    // Once this returns nothing more is posted for the subscriber, and a task still
    // queued does nothing.
    void remove(const std::shared_ptr<Subscriber>& subscriber) {
        {
            // Setting removed under the subscriber's own mutex before erasing means a task already
            // queued sees it and returns without calling onChange.
            std::lock_guard lock(subscriber->mutex);
            subscriber->removed = true;
        }
        std::lock_guard lock(mutex_);
        std::erase(subscribers_, subscriber);
    }

private:
    ChangeSource() : socket_(netlink::openEventSocket()) {
        if (watching()) std::thread([this] { run(); }).detach();
    }

    void run() {
        pollfd events{*socket_, POLLIN, 0};
        for (;;) {
            // A timeout of -1 waits without limit. EINTR loops again, but any other poll failure
            // or an invalid descriptor ends the thread for good. After that the count stops moving
            // and no subscriber is told again.
            if (::poll(&events, 1, -1) < 0 && errno != EINTR) return;
            if (events.revents & POLLNVAL) return;
            // A wake-up that drainEvents reports false for is neither counted nor told.
            if (!netlink::drainEvents(*socket_)) continue;
            // The count is raised before any task is posted, so every onChange already sees the
            // new count.
            count_.fetch_add(1, std::memory_order_acq_rel);
            std::lock_guard lock(mutex_);
            for (const auto& subscriber : subscribers_) tell(subscriber);
        }
    }

    // told is cleared when the task starts, not when it ends. A change that arrives while onChange
    // runs therefore posts one more task and is not lost.
    static void tell(const std::shared_ptr<Subscriber>& subscriber) {
        {
            std::lock_guard lock(subscriber->mutex);
            if (subscriber->told) return;
            subscriber->told = true;
        }
        subscriber->queue.async([subscriber] {
            {
                std::lock_guard lock(subscriber->mutex);
                if (subscriber->removed) return;
                subscriber->told = false;
            }
            subscriber->onChange();
        });
    }

    const Result<int> socket_;  // the descriptor, or why there is none
    std::atomic<std::uint64_t> count_{0};
    std::mutex mutex_;
    std::vector<std::shared_ptr<Subscriber>> subscribers_;
};

class RouteReachability : public ReachabilityTarget,
                          public std::enable_shared_from_this<RouteReachability> {
public:
    explicit RouteReachability(sockaddr_storage address) : address_(address) {}
    explicit RouteReachability(std::string hostname) : hostname_(std::move(hostname)) {}

    ~RouteReachability() override { stopDelivery(); }

    void setCallback(Callback callback) override {
        std::lock_guard lock(mutex_);
        callback_ = std::move(callback);
    }

    Result<> setDispatchQueue(dispatch::DispatchQueue& queue) override {
        // Any earlier subscription is dropped first, so a target is on at most one queue.
        // Resetting delivered_ makes the first change afterwards deliver its flags even if they
        // equal the flags delivered before.
        stopDelivery();
        {
            std::lock_guard lock(mutex_);
            if (!callback_) return Error::system(EINVAL);
            delivered_.reset();
        }
        // The task holds only a weak reference, so it neither keeps the target alive nor touches
        // it once the target is gone.
        auto subscriber = std::make_shared<ChangeSource::Subscriber>(queue, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->deliverChange();
        });
        // On failure subscriber_ stays empty, leaving stopDelivery nothing to remove.
        if (auto added = ChangeSource::shared().add(subscriber); !added) return added;
        std::lock_guard lock(mutex_);
        subscriber_ = std::move(subscriber);
        return {};
    }

    Result<ReachabilityFlags> getFlags() override { return readFlags(); }

    void stopDelivery() override {
        std::shared_ptr<ChangeSource::Subscriber> subscriber;
        {
            std::lock_guard lock(mutex_);
            subscriber = std::move(subscriber_);
        }
        if (subscriber) ChangeSource::shared().remove(subscriber);
    }

private:
    // Runs on the delivery queue after link, address or route changes.
    void deliverChange() {
        // A failed read is dropped without a callback; the next change tries again.
        auto flags = readFlags();
        if (!flags) return;
        Callback callback;
        {
            std::lock_guard lock(mutex_);
            // Events that leave the flags unchanged, such as a change on an unrelated link, cost
            // no callback.
            if (delivered_ == *flags) return;
            delivered_ = *flags;
            callback = callback_;
        }
        // The callback is copied under the lock and called outside it, so it may call setCallback
        // or stopDelivery without deadlocking.
        if (callback) callback(*flags);
    }

    Result<ReachabilityFlags> readFlags() {
        auto links = netlink::links();
        if (!links) return links.error();
        std::optional<sockaddr_storage> target = address_;
        // A name that does not resolve gives flags 0, not an error.
        if (!hostname_.empty()) target = resolve();
        if (!target) return ReachabilityFlags{0};

        if (isAnyAddress(*target)) {
            auto routes = netlink::defaultRoutes();
            if (!routes) return routes.error();
            auto path = netlink::usableDefaultPath(*links, *routes);
            return path ? pathFlags(path->route, path->link) : ReachabilityFlags{0};
        }
        auto route = netlink::routeTo(reinterpret_cast<const sockaddr&>(*target));
        if (!route) return route.error();
        // RTN_LOCAL means the address belongs to this machine.
        if (route->type == RTN_LOCAL)
            return reachability::reachable | reachability::isLocalAddress | reachability::isDirect;
        // Any other route type, such as blackhole or unreachable, counts as not reachable.
        if (route->type != RTN_UNICAST) return ReachabilityFlags{0};
        auto link = std::find_if(links->begin(), links->end(), [&](const netlink::Link& l) {
            return l.index == route->outputInterface;
        });
        // Both bits must be set. For example, a link that is up with no carrier (RUNNING clear)
        // gives 0.
        if (link == links->end() || (link->flags & (IFF_UP | IFF_RUNNING)) != (IFF_UP | IFF_RUNNING))
            return ReachabilityFlags{0};
        return pathFlags(*route, *link);
    }

    std::optional<sockaddr_storage> resolve() const {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // SOCK_DGRAM keeps getaddrinfo to one entry per address rather than one per socket type;
        // only the first entry is used.
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* list = nullptr;
        if (::getaddrinfo(hostname_.c_str(), nullptr, &hints, &list) != 0 || !list) return std::nullopt;
        sockaddr_storage address{};
        std::memcpy(&address, list->ai_addr, std::min<std::size_t>(list->ai_addrlen, sizeof address));
        ::freeaddrinfo(list);
        return address;
    }

    // Exactly one of these is set. readFlags tells the kinds apart by whether hostname_ is empty.
    std::optional<sockaddr_storage> address_;
    std::string hostname_;
    std::mutex mutex_;
    Callback callback_;
    std::optional<ReachabilityFlags> delivered_;
    std::shared_ptr<ChangeSource::Subscriber> subscriber_;
};

}  // namespace

// The first call creates ChangeSource and so opens the event socket and starts its thread.
std::optional<std::uint64_t> networkChangeCount() {
    auto& source = ChangeSource::shared();
    if (!source.watching()) return std::nullopt;
    return source.count();
}

Result<std::shared_ptr<ReachabilityTarget>> makeReachabilityWithAddress(const sockaddr& address) {
    sockaddr_storage copy{};
    // Only the family's own structure is copied, and the rest of the storage stays zero.
    if (address.sa_family == AF_INET)
        std::memcpy(&copy, &address, sizeof(sockaddr_in));
    else if (address.sa_family == AF_INET6)
        std::memcpy(&copy, &address, sizeof(sockaddr_in6));
    else
        return Error::system(EAFNOSUPPORT);
    return std::shared_ptr<ReachabilityTarget>(std::make_shared<RouteReachability>(copy));
}

Result<std::shared_ptr<ReachabilityTarget>> makeReachabilityWithName(const std::string& hostname) {
    // An empty name is refused because readFlags takes an empty hostname_ to mean an address
    // target.
    if (hostname.empty()) return Error::system(EINVAL);
    return std::shared_ptr<ReachabilityTarget>(std::make_shared<RouteReachability>(hostname));
}

}  // namespace net
