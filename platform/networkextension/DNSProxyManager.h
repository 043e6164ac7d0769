#pragma once
// The system's DNS proxy preferences as an app sees them: one shared manager that
// loads and saves the preferences with completions. The preferences live in the
// property-list file <state>/System/DNSProxy.plist of the extension's host process,
// which plays the system: apps reach them through it (SystemSettings.h). A save the
// system refuses (this process may not change the system's DNS configuration) fails
// with errorCodePermissionDenied, and such a process loads no preferences.

#include "foundation/PropertyList.h"
#include "net/Result.h"
#include "networkextension/DNSProxyProviderBase.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ne {

// An error value as the platform reports it to completions.
struct ManagerError {
    std::string domain;
    int code = 0;
    std::string reason;

    // The form the platform's error objects print themselves in.
    std::string debugDescription() const;
};

inline constexpr const char* configurationErrorDomain = "NEConfigurationErrorDomain";
inline constexpr int errorCodeReadWriteFailed = 5;
inline constexpr int errorCodePermissionDenied = 10;

class DNSProxyProviderProtocol {
public:
    std::string providerBundleIdentifier;
    std::optional<ProviderConfiguration> providerConfiguration;
};

// What the preferences file holds.
struct DNSProxyPreferences {
    std::string localizedDescription;
    bool enabled = false;
    std::string providerBundleIdentifier;
    std::optional<ProviderConfiguration> providerConfiguration;
    bool operator==(const DNSProxyPreferences&) const = default;
};

// The preferences as a property-list dictionary holds them, and back.
DNSProxyPreferences preferencesFrom(const foundation::Dictionary& dict);
foundation::Dictionary dictionaryOf(const DNSProxyPreferences& prefs);

// <state>/System/DNSProxy.plist, the state folder taken from the environment at each call.
std::filesystem::path dnsProxyPreferencesPath();
// Reads the file; no file gives empty preferences, an unreadable one the error.
net::Result<DNSProxyPreferences, ManagerError> readDNSProxyPreferences(const std::filesystem::path& file);
// Writes the file atomically; preferences its reader would refuse are not written, and
// the error names the bound.
net::Result<void, ManagerError> writeDNSProxyPreferences(const std::filesystem::path& file,
                                                         const DNSProxyPreferences& prefs);

// Follows the preferences file as the system does for its extensions: calls
// `changed` on the main queue with the new preferences each time the file's
// content changes, however it is saved (rewritten, replaced, made anew by a link or
// by creation, removed, made unreadable or readable again), and `refused` with the
// reason each time it finds the file unreadable (the last readable preferences stay in
// force). A file missing or unreadable for less than half a second is a save on its
// way, neither a removal nor a refusal. Creates the file's folder; the folder is
// followed wherever its path leads: removed and made again, moved away, or a symlink
// re-pointed. A file that is a symlink is followed to the file it leads to, saved
// there in any of these ways, and the link re-pointed.
class PreferencesWatch {
public:
    using Changed = std::function<void(const DNSProxyPreferences&)>;
    using Refused = std::function<void(const ManagerError&)>;
    PreferencesWatch(std::filesystem::path file, Changed changed, Refused refused = nullptr);
    ~PreferencesWatch();
    PreferencesWatch(const PreferencesWatch&) = delete;
    PreferencesWatch& operator=(const PreferencesWatch&) = delete;

private:
    struct State;
    std::shared_ptr<State> state_;
};

class DNSProxyManager {
public:
    using Completion = std::function<void(std::optional<ManagerError>)>;

    static std::shared_ptr<DNSProxyManager> sharedManager();

    // Both ask the system at once, waiting a bounded time for its answer, and hand the
    // outcome to the completion later, on the main queue.
    void loadFromPreferences(Completion completion);
    void saveToPreferences(Completion completion);

    std::string localizedDescription;
    std::shared_ptr<DNSProxyProviderProtocol> providerProtocol;
    bool enabled = false;
};

}  // namespace ne
