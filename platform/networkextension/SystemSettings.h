#pragma once
// The system's settings as apps reach them. The DNS proxy preferences and the app
// groups' settings stores belong to the extension's host process, which plays the
// system and keeps them in its own state folder; an app asks it to load or change them
// over a local stream socket (systemSocketPath), one request per connection. Who may
// change them: whoever the socket's mode and group let connect, checked again by the
// host from the connection's credentials (root, the host's own user, or a member of
// the group the socket's file has at that moment). A process that may not is refused
// every request with errorCodePermissionDenied, before anything it sends is read; it
// then loads no preferences and an empty store, as a device shows an app without the
// right to its DNS settings, and its saves fail.
//
// A request or answer is a property-list dictionary, sent as its length (4 octets,
// big-endian) and its XML text, of at most settings::largestMessage octets either way
// (SettingsMessages.h). A save may store preferences, or a store, of at most
// foundation::maxSettingsStoreBytes as written.

#include "dispatch/Dispatch.h"
#include "foundation/UserDefaults.h"
#include "net/Result.h"
#include "networkextension/DNSProxyManager.h"
#include "networkextension/ListenerSockets.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace ne {

// Where apps reach the system: $BRIMVALE_SYSTEM_SOCKET, else /run/velmora/system.socket
// (the socket unit's).
std::filesystem::path systemSocketPath();

// App side: one request and its answer, within a bounded wait; the error says why not.
net::Result<foundation::Dictionary, ManagerError> askSystem(const foundation::Dictionary& request);

// The settings store of `suite` as the system keeps it for apps.
std::shared_ptr<foundation::SettingsStorage> systemSettingsStorage(std::string suite);

// Binds a listening socket at `path` for apps, group-writable (mode 0660) in a folder
// made when missing; a socket file left there by an earlier process is replaced.
net::Result<OwnedDescriptor> bindSystemSocket(const std::filesystem::path& path);

// Host side: answers apps on a listening local stream socket, reading and writing the
// files of this process's state folder, on a queue of its own: no request, however
// slow, large or hostile, costs the main queue anything. A connection has a short
// while for its request and the answer; one user holds a few connections at most (its
// next closes its oldest), all users a few dozen (more wait in the backlog): the
// figures atop SystemSettingsService.cpp. The settings stores are those of `suites`
// alone; any other name is refused with the store's error. A host that cannot start
// (`cannotStart` says why) answers each request of who may ask at once with that reason,
// unread. Destroying it closes the socket and its connections.
class SystemSettingsService {
public:
    using Suites = std::set<std::string, std::less<>>;
    SystemSettingsService(OwnedDescriptor socket, Suites suites, std::optional<std::string> cannotStart = std::nullopt);
    ~SystemSettingsService();
    SystemSettingsService(const SystemSettingsService&) = delete;
    SystemSettingsService& operator=(const SystemSettingsService&) = delete;

    struct State;

private:
    dispatch::DispatchQueue queue_;
    std::shared_ptr<State> state_;
};

}  // namespace ne
