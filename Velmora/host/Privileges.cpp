#include "Velmora/host/Privileges.h"

#include "networkextension/ProviderHost.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace {

net::Error failed(const std::string& what, int code) {
    return {code, what + ": " + std::system_category().message(code)};
}

// Whether the calling thread can still use or regain a capability.
bool holdsCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return true;
    for (const auto& set : data)
        if (set.effective || set.permitted) return true;
    return false;
}

net::Result<> readableAndWritable(const std::filesystem::path& path, bool folder) {
    if (::access(path.c_str(), R_OK | W_OK | (folder ? X_OK : 0)) == 0) return {};
    return failed(path.string() + " cannot be read and written", errno);
}

}  // namespace

net::Result<> becomeUser(const std::string& user) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> strings(16384);
    const int lookup = ::getpwnam_r(user.c_str(), &entry, strings.data(), strings.size(), &found);
    if (!found) return lookup ? failed("the user " + user, lookup) : net::Error{ENOENT, "no user " + user};
    if (entry.pw_uid == 0) return net::Error{EINVAL, "the user " + user + " is root, who keeps every right"};
    // Root's group owns much of the system: running in it keeps the rights to all that.
    if (entry.pw_gid == 0)
        return net::Error{EINVAL, "the user " + user + " has root's group (gid 0) as its group, which keeps every "
                                  "right of that group; give the user a group of its own"};
    // glibc changes the ids of every thread of the process, not only the caller's; a
    // thread whose user ids all leave root loses its capabilities with them.
    const gid_t group = entry.pw_gid;
    if (::setgroups(1, &group) != 0) return failed("cannot take the groups of " + user, errno);
    if (::setresgid(group, group, group) != 0) return failed("cannot take the group of " + user, errno);
    if (::setresuid(entry.pw_uid, entry.pw_uid, entry.pw_uid) != 0) return failed("cannot become " + user, errno);
    // Unless a parent asked for them to be kept (securebits), which is refused here.
    if (holdsCapabilities())
        return net::Error{EPERM, "capabilities kept after becoming " + user + " (securebits); refusing to run with them"};
    return {};
}

net::Result<> checkStateFolder(const std::filesystem::path& folder) {
    auto refuse = [&](const net::Error& error) {
        return net::Error{error.code, "the state folder " + folder.string() + " and all it holds must be the user's: " +
                                          error.reason};
    };
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return refuse({error.value(), folder.string() + ": " + error.message()});
    if (auto usable = readableAndWritable(folder, true); !usable) return refuse(usable.error());
    // A folder that cannot be read is checked, and refused, before it is entered.
    std::filesystem::recursive_directory_iterator entry(folder, error), end;
    for (; !error && entry != end; entry.increment(error)) {
        if (auto usable = readableAndWritable(entry->path(), entry->is_directory(error)); !usable)
            return refuse(usable.error());
    }
    if (error) return refuse({error.value(), error.message()});
    return {};
}

net::Result<> leaveCapabilities() {
    // Ambient ones are permitted too. With none, there is nothing to leave, and the
    // sandbox may forbid the call that would.
    if (!holdsCapabilities()) return {};
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0)
        return failed("cannot leave the ambient capabilities", errno);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    const __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capset, &header, none) != 0) return failed("cannot leave the capabilities", errno);
    return {};
}

void warnWhenRoot() {
    if (::geteuid() != 0) return;
    ne::hostLogger().error("Running as root: every query, answer and probe reply is read with every right; pass "
                           "--user NAME, or start the host from its systemd socket unit");
}
