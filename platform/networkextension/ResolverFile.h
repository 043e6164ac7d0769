#pragma once
// The system-assigned DNS server as a resolv.conf file names it: read once, or followed
// while the file changes (rewritten in place, replaced by a rename, re-pointed by a
// symlink, bind-mounted anew), as DHCP clients and network managers change it. A watch
// lives on its queue: it is made, runs and is destroyed in that queue's tasks.

#include "dispatch/Dispatch.h"

#include <asio/steady_timer.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ne {

inline constexpr const char* systemResolverFile = "/etc/resolv.conf";

// The first "nameserver" entry of a resolv.conf file that holds an IP address, as the
// system's own resolver reads them; absent when there is none, or no file.
std::optional<std::string> firstNameserver(const std::filesystem::path& resolvConf = systemResolverFile);

// Reads the file once a second and calls `changed` with its first nameserver each time
// that changes (absent: the file names none). Reading whatever the path leads to follows
// every way of changing the file, which a watch of the file's folder would not.
class ResolverFileWatch {
public:
    using Changed = std::function<void(const std::optional<std::string>& nameserver)>;
    ResolverFileWatch(dispatch::DispatchQueue& queue, std::filesystem::path file, Changed changed);
    ResolverFileWatch(const ResolverFileWatch&) = delete;
    ResolverFileWatch& operator=(const ResolverFileWatch&) = delete;

    const std::filesystem::path& file() const { return file_; }

private:
    void readLater();

    std::filesystem::path file_;
    Changed changed_;
    std::optional<std::string> nameserver_;  // as last read
    asio::steady_timer timer_;
};

}  // namespace ne
