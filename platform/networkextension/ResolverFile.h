#pragma once
// The system-assigned DNS server as a resolv.conf file names it: read once, or followed
// while the file changes (rewritten in place, replaced by a rename, re-pointed by a
// symlink, bind-mounted anew), as DHCP clients and network managers change it. A watch
// lives on its queue: it is made, runs and is destroyed in that queue's tasks.
// A nameserver that is this proxy's own listener is passed over: the queries passed
// through to it would come straight back (when the machine's DNS is pointed at the proxy,
// resolv.conf names the proxy itself, often before a fallback).

#include "dispatch/Dispatch.h"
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

// The first of `candidates` that reaches none of the listeners bound to `listening`.
std::optional<std::string> firstUsableNameserver(const std::vector<std::string>& candidates,
                                                 const Listening& listening);

// Reads the file once a second; each time its nameservers change, calls `changed` with
// the first usable one (absent: the file names none) when that is not the one in use.
// It starts from `inUse`, the one the host took at its start, so that a file rewritten
// since then is followed. Reading whatever the path leads to follows every way of
// changing the file, which a watch of the file's folder would not.
class ResolverFileWatch {
public:
    using Changed = std::function<void(const std::optional<std::string>& nameserver)>;
    ResolverFileWatch(dispatch::DispatchQueue& queue, std::filesystem::path file, Listening listening,
                      std::optional<std::string> inUse, Changed changed);
    ResolverFileWatch(const ResolverFileWatch&) = delete;
    ResolverFileWatch& operator=(const ResolverFileWatch&) = delete;

    const std::filesystem::path& file() const { return file_; }

private:
    void readLater();

    std::filesystem::path file_;
    Listening listening_;
    Changed changed_;
    std::optional<std::vector<std::string>> read_;  // the file's nameservers as last read
    std::optional<std::string> nameserver_;         // the one in use
    asio::steady_timer timer_;
};

}  // namespace ne
