#pragma once
// The system-assigned DNS server as a resolv.conf file names it: read once, or followed
// while the file changes (rewritten in place, replaced by a rename, re-pointed by a
// symlink, bind-mounted anew), as DHCP clients and network managers change it. A watch
// lives on its queue: it is made, runs and is destroyed in that queue's tasks.
// A nameserver that is this proxy's own listener is passed over: the queries passed
// through to it would come straight back (when the machine's DNS is pointed at the proxy,
// resolv.conf names the proxy itself, often before a fallback).

#include "dispatch/Dispatch.h"
#include "net/AnswerWaits.h"
#include "networkextension/ListenerSockets.h"

#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ne {

inline constexpr const char* systemResolverFile = "/etc/resolv.conf";

// Whether DNS queries sent to `resolver` (at port 53) would reach a listener bound to one
// of `listening`: its port is 53, and the resolver is its address or, on a wildcard
// listener, any address of this machine the listener takes (the unspecified address,
// loopback, an interface's; an IPv4 wildcard takes no IPv6). A name is not judged.
// Reads the machine's addresses: for choosing a resolver, never per query.
bool reachesListener(const std::string& resolver, const Listening& listening);

// The "nameserver" entries of a resolv.conf file that hold an IP address, in their
// order, as the system's own resolver reads them; none when there is no file.
std::vector<std::string> nameservers(const std::filesystem::path& resolvConf = systemResolverFile);

// The `candidates` that reach none of the listeners bound to `listening`, in their order.
std::vector<std::string> usableNameservers(const std::vector<std::string>& candidates, const Listening& listening);

// Reads the file once a second; each time its usable nameservers change, calls `changed`
// with them (none: the file names none) and the one the passthrough road uses: the first.
// A road's server that has stopped answering (queries given up unanswered, none
// answered) is passed over for the next usable one within a few seconds, and kept while
// it answers, as the system's resolver does; `changed` is then called with the same
// nameservers and `passedOver` true. It starts from `usable` and `inUse`, those the host
// took at its start, so that a file rewritten since then is followed. Reading whatever
// the path leads to follows every way of changing the file, which a watch of the file's
// folder would not.
class ResolverFileWatch {
public:
    using Changed = std::function<void(const std::vector<std::string>& usable, const std::string& inUse,
                                       bool passedOver)>;
    ResolverFileWatch(dispatch::DispatchQueue& queue, std::filesystem::path file, Listening listening,
                      std::vector<std::string> usable, Changed changed);
    ResolverFileWatch(const ResolverFileWatch&) = delete;
    ResolverFileWatch& operator=(const ResolverFileWatch&) = delete;

    const std::filesystem::path& file() const { return file_; }

private:
    void readLater();
    void take(std::vector<std::string> usable);
    void passOverIfSilent();

    std::filesystem::path file_;
    Listening listening_;
    Changed changed_;
    std::optional<std::vector<std::string>> read_;  // the file's nameservers as last read
    std::vector<std::string> usable_;               // the usable ones in use
    bool fileNamesNone_;                            // as last read, or at the start
    std::size_t inUse_ = 0;                         // the one of them the roads use
    net::AnswerWaits::Outcomes outcomes_;           // the roads' queries as last seen
    std::uint64_t unansweredSinceAnswer_ = 0;
    std::chrono::steady_clock::time_point judgedFrom_;  // queries sent to a server before it are not its
    asio::steady_timer timer_;
};

}  // namespace ne
