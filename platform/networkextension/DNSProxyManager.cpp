#include "networkextension/DNSProxyManager.h"

#include "dispatch/Dispatch.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "networkextension/SystemSettings.h"

#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <sys/inotify.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace ne {
namespace {

namespace fs = std::filesystem;
using foundation::Dictionary;
using foundation::Value;

// A refused write means this process may not change the system's configuration.
ManagerError errorFromErrno(int err, const std::string& what) {
    bool refused = err == EACCES || err == EPERM || err == EROFS;
    return {configurationErrorDomain, refused ? errorCodePermissionDenied : errorCodeReadWriteFailed,
            what + ": " + std::strerror(err)};
}

std::string textItem(const Dictionary& dict, std::string_view key) {
    auto it = dict.find(key);
    const std::string* text = it == dict.end() ? nullptr : it->second.string();
    return text ? *text : std::string();
}

// A save may pass through a missing or unreadable file: an editor renames the old file
// away before it writes the new one, a writer fills the file in parts. Only what lasts
// this long counts, as a removal or a refusal; a readable file counts at once. Saves
// pass through such states within milliseconds, and a removal is still taken well
// within a second.
constexpr auto kSettleTime = std::chrono::milliseconds(500);
// While a folder on the file's path is missing, its watch is tried again this often.
constexpr auto kRewatchDelay = std::chrono::milliseconds(200);
// What may change the file: its folder's names made, moved or removed, writes, and its
// permissions (a file made unreadable, then readable again).
constexpr std::uint32_t kFolderEvents =
    IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB;
// What may make the folder's name lead elsewhere: a re-pointed symlink, a new folder.
constexpr std::uint32_t kStateEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
}  // namespace

std::string ManagerError::debugDescription() const {
    return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + reason + "\"";
}

fs::path dnsProxyPreferencesPath() { return foundation::stateDirectory() / "System" / "DNSProxy.plist"; }

DNSProxyPreferences preferencesFrom(const Dictionary& dict) {
    DNSProxyPreferences prefs;
    prefs.localizedDescription = textItem(dict, "localizedDescription");
    prefs.providerBundleIdentifier = textItem(dict, "providerBundleIdentifier");
    if (auto it = dict.find("enabled"); it != dict.end())
        if (const bool* enabled = std::get_if<bool>(&it->second)) prefs.enabled = *enabled;
    if (auto it = dict.find("providerConfiguration"); it != dict.end())
        if (const Dictionary* config = it->second.dictionary()) prefs.providerConfiguration = foundation::textEntries(*config);
    return prefs;
}

Dictionary dictionaryOf(const DNSProxyPreferences& prefs) {
    Dictionary root{{"localizedDescription", prefs.localizedDescription}, {"enabled", prefs.enabled}};
    if (!prefs.providerBundleIdentifier.empty()) root["providerBundleIdentifier"] = prefs.providerBundleIdentifier;
    if (prefs.providerConfiguration) {
        Dictionary config;
        for (const auto& [key, value] : *prefs.providerConfiguration) config[key] = value;
        root["providerConfiguration"] = std::move(config);
    }
    return root;
}

net::Result<DNSProxyPreferences, ManagerError> readDNSProxyPreferences(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return DNSProxyPreferences{};
    foundation::ReadError readError;
    auto root = foundation::readPropertyList(file, &readError);
    const Dictionary* dict = root ? root->dictionary() : nullptr;
    if (!dict) {
        std::string reason = root ? file.string() + ": not a dictionary" : readError.message;
        return ManagerError{configurationErrorDomain, errorCodeReadWriteFailed, "unreadable preferences " + reason};
    }
    return preferencesFrom(*dict);
}

net::Result<void, ManagerError> writeDNSProxyPreferences(const fs::path& file, const DNSProxyPreferences& prefs) {
    const std::string text = foundation::serializePropertyList(Value(dictionaryOf(prefs)));
    if (auto beyond = foundation::boundExceeded(text))
        return ManagerError{configurationErrorDomain, errorCodeReadWriteFailed,
                            file.string() + ": " + foundation::notSavedReason(*beyond)};
    errno = 0;
    if (foundation::writeFileAtomically(file, text)) return {};
    return errorFromErrno(errno ? errno : EIO, "cannot write " + file.string());
}

struct PreferencesWatch::State : std::enable_shared_from_this<State> {
    State(fs::path file, Changed changed, Refused refused)
        : file(std::move(file)),
          changed(std::move(changed)),
          refused(std::move(refused)),
          events(dispatch::DispatchQueue::main().context()),
          retry(dispatch::DispatchQueue::main().context()),
          settle(dispatch::DispatchQueue::main().context()) {}

    // Watches the state folder, the file's folder and, when the file is a symlink (kept
    // elsewhere, as configuration tools keep files), the folder of the file it leads to,
    // where their paths lead now; a watch left unused goes. Two of the folders may be
    // one, with one watch. False while any is missing.
    bool watchPaths(int fd) {
        const std::array before{stateWatch, folderWatch, targetWatch};
        stateWatch = watch(fd, file.parent_path().parent_path(), kStateEvents);
        folderWatch = watch(fd, file.parent_path(), kFolderEvents);
        const fs::path target = foundation::linkTarget(file);
        targetName = target.filename();
        // Last: its mask is the wider, where two of the folders are one.
        targetWatch = target == file ? -1 : watch(fd, target.parent_path(), kFolderEvents);
        for (const int old : before)
            if (old >= 0 && old != stateWatch && old != folderWatch && old != targetWatch) inotify_rm_watch(fd, old);
        return stateWatch >= 0 && folderWatch >= 0 && (target == file || targetWatch >= 0);
    }
    static int watch(int fd, const fs::path& folder, std::uint32_t mask) {
        return inotify_add_watch(fd, folder.c_str(), mask | IN_ONLYDIR);
    }
    void readEvents() {
        auto read = [self = shared_from_this()](std::error_code error, std::size_t size) {
            if (error || !self->events.is_open()) return;  // closed by the destructor
            if (self->concernTheFile(size)) self->follow();
            self->readEvents();
        };
        events.async_read_some(asio::buffer(buffer), std::move(read));
    }
    bool concernTheFile(std::size_t size) const {
        for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + at, sizeof event);
            const char* const nameStart = buffer.data() + at + sizeof event;
            const std::string_view name(nameStart, ::strnlen(nameStart, event.len));
            at += sizeof event + event.len;
            if (concerns(event.wd, name)) return true;
        }
        return false;
    }
    // All events may change what the file's path leads to, but those of other names in
    // the state folder and in the folder of the file a symlink leads to.
    bool concerns(int wd, std::string_view name) const {
        if (wd == folderWatch || name.empty()) return true;
        if (wd == stateWatch && name == file.parent_path().filename().native()) return true;
        if (wd == targetWatch && name == targetName.native()) return true;
        return wd != stateWatch && wd != targetWatch;
    }
    // Watches the paths as they lead now, then reads the file; tries again on a timer
    // while a folder is missing, as a save may come before its watch.
    void follow() {
        if (!watchPaths(events.native_handle()) && !rewatching) {
            rewatching = true;
            retry.expires_after(kRewatchDelay);
            retry.async_wait([self = shared_from_this()](std::error_code error) {
                if (error || !self->events.is_open()) return;
                self->rewatching = false;
                self->follow();
            });
        }
        check();
    }
    // Events only say that something on the path changed; the content decides.
    void check() {
        std::error_code ec;
        if (!fs::exists(file, ec)) return settleLater();
        auto now = readDNSProxyPreferences(file);
        if (!now) return settleLater();
        settling = false;  // what was missing or unreadable is back
        ++settleRound;
        report(*now);
    }
    void settleLater() {
        if (settling) return;
        settling = true;
        settle.expires_after(kSettleTime);
        settle.async_wait([self = shared_from_this(), round = ++settleRound](std::error_code error) {
            if (error || round != self->settleRound || !self->events.is_open()) return;
            self->settling = false;
            self->settled();
        });
    }
    // The file stayed missing (no preferences) or unreadable (refused; the last
    // readable preferences stay in force).
    void settled() {
        auto now = readDNSProxyPreferences(file);
        if (!now && refused) refused(now.error());
        if (now) report(*now);
    }
    void report(const DNSProxyPreferences& now) {
        if (!changed || now == last) return;
        last = now;
        changed(last);
    }

    fs::path file;
    Changed changed;
    Refused refused;
    DNSProxyPreferences last;
    asio::posix::stream_descriptor events;
    asio::steady_timer retry;
    asio::steady_timer settle;
    int stateWatch = -1;
    int folderWatch = -1;
    int targetWatch = -1;  // none unless the file is a symlink
    fs::path targetName;   // of the file the path leads to
    bool rewatching = false;
    // While the file is missing or unreadable; a settle timer counts only for its round.
    bool settling = false;
    std::uint64_t settleRound = 0;
    alignas(inotify_event) std::array<char, 4096> buffer{};
};

PreferencesWatch::PreferencesWatch(fs::path file, Changed changed, Refused refused) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    state_ = std::make_shared<State>(file, std::move(changed), std::move(refused));
    // Watched before the first read, so that a change right after it is not missed.
    const bool watched = fd >= 0 && state_->watchPaths(fd);
    if (auto first = readDNSProxyPreferences(file)) state_->last = std::move(*first);
    if (fd < 0) return;
    state_->events.assign(fd);
    dispatch::DispatchQueue::main().async([state = state_, watched] {
        if (!watched) state->follow();
        state->readEvents();
    });
}

PreferencesWatch::~PreferencesWatch() {
    // Closing on the main queue keeps the descriptor's and the timers' handlers on one thread.
    dispatch::DispatchQueue::main().async([state = state_] {
        state->changed = nullptr;
        state->refused = nullptr;
        std::error_code ec;
        state->events.close(ec);
        state->retry.cancel();
        state->settle.cancel();
    });
}

std::shared_ptr<DNSProxyManager> DNSProxyManager::sharedManager() {
    static const auto manager = std::make_shared<DNSProxyManager>();
    return manager;
}

namespace {

// A save of this process may be refused; the system then shows it no preferences.
net::Result<DNSProxyPreferences, ManagerError> loadFromSystem() {
    auto answer = askSystem({{"operation", "loadPreferences"}});
    if (!answer) {
        if (answer.error().code == errorCodePermissionDenied) return DNSProxyPreferences{};
        return answer.error();
    }
    auto found = answer->find("preferences");
    const Dictionary* dict = found == answer->end() ? nullptr : found->second.dictionary();
    if (!dict)
        return ManagerError{configurationErrorDomain, errorCodeReadWriteFailed, "no preferences in the system's answer"};
    return preferencesFrom(*dict);
}

void complete(DNSProxyManager::Completion completion, std::optional<ManagerError> outcome) {
    dispatch::DispatchQueue::main().async([completion = std::move(completion), outcome = std::move(outcome)] {
        if (completion) completion(outcome);
    });
}

}  // namespace

void DNSProxyManager::loadFromPreferences(Completion completion) {
    auto prefs = loadFromSystem();
    if (prefs) {
        localizedDescription = prefs->localizedDescription;
        enabled = prefs->enabled;
        providerProtocol.reset();
        if (!prefs->providerBundleIdentifier.empty() || prefs->providerConfiguration) {
            providerProtocol = std::make_shared<DNSProxyProviderProtocol>();
            providerProtocol->providerBundleIdentifier = prefs->providerBundleIdentifier;
            providerProtocol->providerConfiguration = prefs->providerConfiguration;
        }
    }
    complete(std::move(completion), prefs ? std::nullopt : std::optional<ManagerError>(prefs.error()));
}

void DNSProxyManager::saveToPreferences(Completion completion) {
    DNSProxyPreferences prefs{localizedDescription, enabled, {}, {}};
    if (providerProtocol) {
        prefs.providerBundleIdentifier = providerProtocol->providerBundleIdentifier;
        prefs.providerConfiguration = providerProtocol->providerConfiguration;
    }
    auto saved = askSystem({{"operation", "savePreferences"}, {"preferences", dictionaryOf(prefs)}});
    complete(std::move(completion), saved ? std::nullopt : std::optional<ManagerError>(saved.error()));
}

}  // namespace ne
