/*
 * Wraps a system reachability target that watches either the any-address or a hostname; the
 * factories throw ReachabilityError when the target cannot be made. startNotifier registers a
 * callback that delivers flags on a private serial queue, then reads the current flags once. Flags
 * live under mutex_, and a count of delivered changes keeps a slower read from overwriting a newer
 * delivery. Each real change is posted to the notification queue, which runs the reachable or
 * unreachable callback and posts reachabilityChanged. Queries read the flags on demand only while
 * none are stored, then map them to a Connection.
 */
#include "Reachability.h"

#include "dispatch/Dispatch.h"

#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <future>

namespace {
// Label of the private queue on which the target delivers flags and on which off-queue reads run.
const char* const serialQueueLabel = "com.brimvale.ios-dns.ext.reachability";
}

ReachabilityError ReachabilityError::withAddress(const sockaddr& address, int code) {
    ReachabilityError error(Kind::failedToCreateWithAddress, code);
    error.address_ = address;
    return error;
}

ReachabilityError ReachabilityError::withHostname(std::string hostname, int code) {
    ReachabilityError error(Kind::failedToCreateWithHostname, code);
    error.hostname_ = std::move(hostname);
    return error;
}

// The final return covers a kind value outside the listed enumerators.
const char* ReachabilityError::what() const noexcept {
    switch (kind_) {
    case Kind::failedToCreateWithAddress: return "failedToCreateWithAddress";
    case Kind::failedToCreateWithHostname: return "failedToCreateWithHostname";
    case Kind::unableToSetCallback: return "unableToSetCallback";
    case Kind::unableToSetDispatchQueue: return "unableToSetDispatchQueue";
    case Kind::unableToGetFlags: return "unableToGetFlags";
    }
    return "ReachabilityError";
}

std::string description(Reachability::Connection connection) {
    switch (connection) {
    case Reachability::Connection::none: return "unavailable";
    case Reachability::Connection::unavailable: return "No Connection";
    case Reachability::Connection::wifi: return "WiFi";
    case Reachability::Connection::cellular: return "Cellular";
    }
    return "";
}

std::string description(Reachability::NetworkStatus status) {
    switch (status) {
    case Reachability::NetworkStatus::notReachable: return "No Connection";
    case Reachability::NetworkStatus::reachableViaWiFi: return "WiFi";
    case Reachability::NetworkStatus::reachableViaWWAN: return "Cellular";
    }
    return "";
}

// The serial queue is owned here, while the notification queue is only borrowed and may be null,
// in which case notifications run inline.
Reachability::Reachability(std::shared_ptr<net::ReachabilityTarget> reference,
                           dispatch::DispatchQueue* notificationQueue)
    : reachabilityRef_(std::move(reference)),
      reachabilitySerialQueue_(std::make_unique<dispatch::DispatchQueue>(serialQueueLabel)),
      notificationQueue_(notificationQueue) {}

std::shared_ptr<Reachability> Reachability::make(std::shared_ptr<net::ReachabilityTarget> reference,
                                                 dispatch::DispatchQueue* notificationQueue) {
    // The object must be owned by a shared_ptr, because startNotifier and notifyChange rely on
    // weak_from_this.
    return std::shared_ptr<Reachability>(new Reachability(std::move(reference), notificationQueue));
}

std::shared_ptr<Reachability> Reachability::make(dispatch::DispatchQueue* notificationQueue) {
    // A zeroed IPv4 address of family AF_INET is the any-address, so the target follows general
    // reachability rather than one host.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    const auto& address = reinterpret_cast<const sockaddr&>(any);
    auto reference = net::makeReachabilityWithAddress(address);
    if (!reference) throw ReachabilityError::withAddress(address, reference.error().code);
    return make(std::move(*reference), notificationQueue);
}

std::shared_ptr<Reachability> Reachability::makeWithHostname(const std::string& hostname,
                                                             dispatch::DispatchQueue* notificationQueue) {
    auto reference = net::makeReachabilityWithName(hostname);
    if (!reference) throw ReachabilityError::withHostname(hostname, reference.error().code);
    return make(std::move(*reference), notificationQueue);
}

// Unregistering first stops new deliveries before the members go away.
Reachability::~Reachability() {
    unregister();
    // The last reference may go away in a task of the serial queue itself; that queue
    // cannot join its own thread, so the main queue lets go of it and joins it.
    if (reachabilitySerialQueue_->isCurrent())
        dispatch::DispatchQueue::main().async([queue = std::shared_ptr(std::move(reachabilitySerialQueue_))] {});
}

// Does nothing while already running. The callback is installed before delivery starts, and the
// first read comes after, so no change is missed between them. If setting the queue fails, or the
// first read fails (stopOnFailure true), the notifier is stopped, the error propagates, and
// notifierRunning_ stays false.
void Reachability::startNotifier() {
    if (notifierRunning_) return;
    // The callback holds only a weak pointer, so the target's registration never keeps this object
    // alive.
    auto weakifier = std::make_shared<Weakifier>(Weakifier{weak_from_this()});
    reachabilityRef_->setCallback([weakifier](Flags flags) {
        // Reported flags are taken as they are, without reading them again.
        if (auto self = weakifier->reachability.lock()) self->setReportedFlags(flags);
    });
    if (auto delivered = reachabilityRef_->setDispatchQueue(*reachabilitySerialQueue_); !delivered) {
        stopNotifier();
        throw ReachabilityError(ReachabilityError::Kind::unableToSetDispatchQueue, delivered.error().code);
    }
    onSerialQueue([this] { refreshFlags(true); });
    notifierRunning_ = true;
}

void Reachability::stopNotifier() {
    unregister();
}

void Reachability::unregister() {
    // Clearing the callback before stopping delivery means a late delivery finds no handler.
    reachabilityRef_->setCallback({});
    reachabilityRef_->stopDelivery();
    notifierRunning_ = false;
}

// Runs work inline when already on the serial queue or the notification queue. From anywhere else
// it queues the work on the serial queue and blocks the caller until it finishes, rethrowing any
// ReachabilityError.
void Reachability::onSerialQueue(const std::function<void()>& work) {
    // The notification queue (the provider's main queue) never waits for another one:
    // a read from there runs there. The reference is thread-safe, and the flags are
    // guarded; their notification still goes to that queue as a task of its own.
    if (reachabilitySerialQueue_->isCurrent() || (notificationQueue_ && notificationQueue_->isCurrent())) {
        work();
        return;
    }
    // The error comes back as a value and is thrown again here: an exception object
    // handed between threads is released by reference counts that ThreadSanitizer
    // cannot see, and it reports them as a race.
    std::promise<std::optional<ReachabilityError>> done;
    // Capturing by reference holds only because the caller waits on the future below until
    // set_value has run.
    reachabilitySerialQueue_->async([&] {
        try {
            work();
            done.set_value(std::nullopt);
        } catch (const ReachabilityError& error) {
            done.set_value(error);
        } catch (...) {
            // Nothing may leave the queue's thread: the process would end.
            done.set_value(ReachabilityError(ReachabilityError::Kind::unableToGetFlags, EIO));
        }
    });
    if (auto error = done.get_future().get()) throw *error;
}

// Takes the delivery count before reading so that setReadFlags can tell whether a delivery
// overtook this read. The error code comes from the failed read, or is EIO when the read threw.
void Reachability::refreshFlags(bool stopOnFailure) {
    const auto reportsBefore = reportedChanges();
    std::optional<Flags> flags;
    int code = EIO;  // for a read that throws, which failed like any other
    try {
        auto read = reachabilityRef_->getFlags();
        if (read)
            flags = *read;
        else
            code = read.error().code;
    } catch (...) {
    }
    if (!flags) {
        if (stopOnFailure) stopNotifier();
        throw ReachabilityError(ReachabilityError::Kind::unableToGetFlags, code);
    }
    setReadFlags(*flags, reportsBefore);
}

// flags_ is never reset to empty here, so after one successful read or delivery this does nothing,
// and later values come only from deliveries.
void Reachability::refreshIfAbsent() {
    if (flags()) return;
    try {
        // A failed read here only leaves the flags absent; the notifier keeps running.
        onSerialQueue([this] { refreshFlags(false); });
    } catch (const ReachabilityError&) {
    }
}

std::optional<Reachability::Flags> Reachability::flags() const {
    std::lock_guard lock(mutex_);
    return flags_;
}

std::uint64_t Reachability::reportedChanges() const {
    std::lock_guard lock(mutex_);
    return reportedChanges_;
}

// Every delivery bumps the count, even one with unchanged flags, so any read that overlaps it is
// discarded.
void Reachability::setReportedFlags(Flags flags) {
    std::unique_lock lock(mutex_);
    ++reportedChanges_;
    setFlags(lock, flags);
}

// Example: a read starts with the count at 3, then a delivery raises it to 4 and stores newer
// flags, so the read's result is dropped here.
void Reachability::setReadFlags(Flags flags, std::uint64_t reportsBefore) {
    std::unique_lock lock(mutex_);
    // A read may run off the serial queue, beside a delivery: a change reported
    // since it began is newer than what it read.
    if (reportedChanges_ != reportsBefore) return;
    setFlags(lock, flags);
}

// Only a real change notifies. The lock is released first because, without a notification queue,
// the work runs inline and locks mutex_ again.
void Reachability::setFlags(std::unique_lock<std::mutex>& lock, Flags flags) {
    if (flags_ == flags) return;
    flags_ = flags;
    lock.unlock();
    notifyChange();
}

void Reachability::notifyChange() {
    // The callback is chosen from flags_ when the task runs, not from the change that queued it.
    // Two quick changes therefore give two notifications that both show the latest state.
    auto work = [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        Callback callback;
        foundation::NotificationCenter* center;
        {
            std::lock_guard lock(self->mutex_);
            const auto connection = connectionFor(self->flags_, self->allowsCellularConnection_);
            const bool reachable = connection == Connection::wifi || connection == Connection::cellular;
            callback = reachable ? self->whenReachable_ : self->whenUnreachable_;
            center = self->notificationCenter_;
        }
        if (callback) callback(*self);
        center->post(reachabilityChanged, self.get());
    };
    if (notificationQueue_) {
        notificationQueue_->async(std::move(work));
    } else {
        work();
    }
}

// Examples: no flags → unavailable; reachable plus isWWAN → cellular, or unavailable when cellular
// is not allowed; reachable plus connectionRequired and connectionOnTraffic → wifi, but
// unavailable if interventionRequired is also set.
Reachability::Connection Reachability::connectionFor(std::optional<Flags> flags, bool allowsCellular) {
    using namespace net::reachability;
    if (!flags || !(*flags & reachable)) return Connection::unavailable;
    if (*flags & isWWAN) return allowsCellular ? Connection::cellular : Connection::unavailable;
    if ((*flags & connectionRequired) &&
        !((*flags & (connectionOnTraffic | connectionOnDemand)) && !(*flags & interventionRequired))) {
        return Connection::unavailable;
    }
    return Connection::wifi;
}

// May block the caller when flags are still absent and it runs off both queues, because
// refreshIfAbsent reads through onSerialQueue.
Reachability::Connection Reachability::connection() {
    refreshIfAbsent();
    return connectionFor(flags(), allowsCellularConnection_);
}

std::string Reachability::currentReachabilityString() {
    return ::description(connection());
}

bool Reachability::isReachable() {
    const auto current = connection();
    return current == Connection::wifi || current == Connection::cellular;
}

bool Reachability::isReachableViaWWAN() { return connection() == Connection::cellular; }
bool Reachability::isReachableViaWiFi() { return connection() == Connection::wifi; }

std::string Reachability::description() const {
    const auto current = flags();
    return current ? flagsDescription(*current) : "unavailable flags";
}

// One character per flag, or '-' when the flag is clear. Example: reachable alone gives "-R
// -------"; reachable, WWAN and direct give "WR ------d".
std::string Reachability::flagsDescription(Flags flags) {
    using namespace net::reachability;
    std::string text;
    auto letter = [&](Flags bit, char c) { text += (flags & bit) ? c : '-'; };
    letter(isWWAN, 'W');
    letter(reachable, 'R');
    text += ' ';
    letter(connectionRequired, 'c');
    letter(transientConnection, 't');
    letter(interventionRequired, 'i');
    letter(connectionOnTraffic, 'C');
    letter(connectionOnDemand, 'D');
    letter(isLocalAddress, 'l');
    letter(isDirect, 'd');
    return text;
}

// Set under mutex_, the same lock notifyChange copies the callback under, so a callback replaced
// during a notification takes effect from the next one.
void Reachability::setWhenReachable(Callback callback) {
    std::lock_guard lock(mutex_);
    whenReachable_ = std::move(callback);
}

void Reachability::setWhenUnreachable(Callback callback) {
    std::lock_guard lock(mutex_);
    whenUnreachable_ = std::move(callback);
}

foundation::NotificationCenter& Reachability::notificationCenter() const {
    std::lock_guard lock(mutex_);
    // The reference is returned after the lock is released, and it assumes a center has been set.
    return *notificationCenter_;
}

void Reachability::setNotificationCenter(foundation::NotificationCenter& center) {
    std::lock_guard lock(mutex_);
    notificationCenter_ = &center;
}
