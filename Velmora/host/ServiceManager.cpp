/*
 * Takes the sockets systemd hands over, writes start errors in the journal's form, and keeps the
 * service manager told of the road queries take. handedOverSockets sorts each descriptor by kind,
 * adopts the DNS ones and states the first refusal it finds. ServiceStatus installs observers for
 * filtering, the system resolver and server reach, and each of them feeds tellRoad. tellRoad
 * recomputes road() and notifies only on a change. The destructor removes every observer it
 * installed.
 */
#include "Velmora/host/ServiceManager.h"

#include "dispatch/Dispatch.h"
#include "http/Session.h"
#include "log/Log.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace {

// Sorts a descriptor handed over into `sockets`; false for one of no use, or a second
// socket for apps.
bool sortHandedOver(int fd, HandedOverSockets& sockets) {
    // The caller emplaces listeners before sorting, so this dereference always finds one.
    auto& dns = *sockets.listeners;
    // UDP of any address family is accepted. TCP must be listening (1), so an accepted connection
    // socket falls to the later checks.
    if (sd_is_socket_inet(fd, AF_UNSPEC, SOCK_DGRAM, -1, 0) > 0) {
        dns.udp.emplace_back(fd);
    } else if (sd_is_socket_inet(fd, AF_UNSPEC, SOCK_STREAM, 1, 0) > 0) {
        dns.tcp.emplace_back(fd);
    } else if (sockets.system.get() < 0 && sd_is_socket_unix(fd, SOCK_STREAM, 1, nullptr, 0) > 0) {
        sockets.system = ne::OwnedDescriptor(fd);
    } else {
        return false;
    }
    return true;
}

// Whether standard error is the journal's stream (systemd names it in JOURNAL_STREAM).
bool stderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat error {};
    if (!stream || ::fstat(STDERR_FILENO, &error) != 0) return false;
    unsigned long long device = 0, inode = 0;
    // JOURNAL_STREAM holds "device:inode". Both numbers must parse and match standard error's:
    // "8:12345" matches only a stream with st_dev 8 and st_ino 12345.
    return std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && device == error.st_dev && inode == error.st_ino;
}

}  // namespace

HandedOverSockets handedOverSockets() {
    HandedOverSockets sockets;
    // Passing 1 unsets the LISTEN_ variables. A negative count is minus the errno.
    const int count = sd_listen_fds(1);
    if (count < 0) sockets.refusal = "the sockets handed over: " + std::system_category().message(-count);
    // With none handed over, listeners stays empty and there is no refusal, so the host binds its
    // own sockets.
    if (count <= 0) return sockets;
    sockets.listeners.emplace();
    std::vector<int> unused;
    // Descriptors are numbered from SD_LISTEN_FDS_START upward, one per count: a count of 3 covers
    // the first three.
    for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + count; ++fd)
        if (!sortHandedOver(fd, sockets)) unused.push_back(fd);
    auto& dns = *sockets.listeners;
    // Ready as in service also when refused: the SERVFAIL answers of a start error leave
    // from the address each query was sent to, else a client would drop them.
    const auto ready = ne::adoptListeners(dns);
    // Only one refusal is kept, checked in this order: a descriptor of no use, then a missing
    // kind, then a failed adoption.
    if (!unused.empty()) {
        sockets.refusal = "descriptor " + std::to_string(unused.front()) +
                          " handed over is not a UDP socket, a listening TCP socket or a listening local stream "
                          "socket, or a second local one; expected UDP and TCP sockets and at most one local";
        // Only the unusable descriptors are closed. The sorted ones stay so they can be answered
        // with the error.
        for (int fd : unused) ::close(fd);
    } else if (dns.udp.empty() || dns.tcp.empty()) {
        // When both kinds are missing, only UDP is named.
        sockets.refusal = std::string("no ") + (dns.udp.empty() ? "UDP" : "listening TCP") +
                          " socket among those handed over; expected at least one of each";
    } else if (!ready) {
        sockets.refusal = "the sockets handed over: " + ready.error().reason;
    }
    return sockets;
}

void reportStartError(const std::string& program, const std::string& reason) {
    // The journal reads a line's priority from such a prefix.
    oslog::writeStandardError((stderrIsJournal() ? SD_ERR : "") + program + ": " + reason + "\n");
}

ServiceStatus::ServiceStatus(DNSProxyProvider& provider, ne::ProviderHost& host) : provider_(provider), host_(host) {
    // Changes of filtering are told only while a provider runs. Before the first outcome this
    // keeps READY=1 from being sent early.
    provider_.setFilteringObserver([this](bool) {
        if (running_) tellRoad();
    });
    host_.setResolverObserver([this](const std::string& address) {
        resolver_ = address;
        // Until READY=1 is sent, the address is only kept for road(), so the first notification
        // still waits for the start's outcome.
        if (ready_) tellRoad();
    });
    http::setServerReachObserver([this](const std::string& server, const std::optional<std::string>& problem) {
        // The reach is posted to the main queue, with copies of server and problem, because
        // unreachable_ is read and changed there.
        dispatch::DispatchQueue::main().async([this, server, problem] { serverReach(server, problem); });
    });
}

ServiceStatus::~ServiceStatus() {
    http::setServerReachObserver(nullptr);
    host_.setResolverObserver(nullptr);
    provider_.setFilteringObserver(nullptr);
}

void ServiceStatus::providerRunning(bool running) {
    running_ = running;
    tellRoad();
}

void ServiceStatus::serverReach(const std::string& server, const std::optional<std::string>& problem) {
    if (problem)
        unreachable_[server] = *problem;
    else
        unreachable_.erase(server);
    if (ready_) tellRoad();
}

void ServiceStatus::tellRoad() {
    std::string road = this->road();
    // The first call always sends READY=1 with the status. After that, an unchanged road sends and
    // logs nothing.
    if (ready_ && road == toldRoad_) return;
    sd_notify(0, ((ready_ ? "STATUS=" : "READY=1\nSTATUS=") + road).c_str());
    ne::hostLogger().info("%{public}s", road);
    ready_ = true;
    toldRoad_ = std::move(road);
}

void ServiceStatus::stopping() { sd_notify(0, "STOPPING=1\nSTATUS=Stopping"); }

std::string ServiceStatus::road() const {
    if (!running_)
        return resolver_.empty() ? "No proxy running and no system resolver: queries are answered SERVFAIL"
                                 : "No proxy running: queries go to the device's resolver " + resolver_;
    if (!provider_.filtering()) {
        if (!resolver_.empty()) return "Passthrough (a safe network): queries go to the system resolver " + resolver_;
        const auto& fallback = provider_.systemDNSFallbackServer();
        return fallback ? "Passthrough (a safe network): no system resolver, queries go to the fallback server " +
                              *fallback
                        : "Passthrough (a safe network): no system resolver, queries are dropped";
    }
    const std::string server = provider_.serverAddress().value_or("?");
    // The filtering service's origin, as its requests go to it and its reach is told.
    const auto problem = unreachable_.find(http::originOf("https://" + server + "/").value_or(server));
    return "Filtering: queries go over HTTPS to " + server +
           (problem == unreachable_.end() ? "" : ", which cannot be reached: " + problem->second + "; they go unanswered");
}
