/*
 * Apps reach the host's settings over a local stream socket, one request per connection: connect,
 * send the framed request, read a 4-octet length header, then read and parse the body. A transport
 * failure becomes a ManagerError, and failureIn turns an "error" entry in the answer into one too,
 * so askSystem callers see a single kind of failure. SystemStorage serves the settings-store
 * interface by sending loadSettings, updateSettings and moveSettingsAside requests for its suite.
 * bindSystemSocket is the host's half, making the listening socket those requests connect to.
 */
#include "networkextension/SystemSettings.h"

#include "networkextension/SettingsMessages.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ne {

namespace {

namespace fs = std::filesystem;
using foundation::Dictionary;
using foundation::StoreError;
using namespace settings;

// How long an app waits for the system's answer.
constexpr auto kAppWait = std::chrono::seconds(5);

// Every failure built here is in configurationErrorDomain; only the code and the reason vary.
ManagerError error(int code, std::string reason) { return {configurationErrorDomain, code, std::move(reason)}; }

// ---- App side ----

bool sendAll(int fd, const std::string& bytes) {
    // send may take fewer octets than offered, so this loops until all are out; EINTR retries, and
    // a zero or negative result fails. MSG_NOSIGNAL makes a peer that has closed give EPIPE
    // instead of raising SIGPIPE in this process.
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly `size` octets or fails; an end of stream before then sets errno to ECONNRESET, so
// a caller's strerror names the cut-off instead of a leftover errno.
bool receiveAll(int fd, void* into, std::size_t size) {
    auto* bytes = static_cast<char*>(into);
    for (std::size_t got = 0; got < size;) {
        const ssize_t n = ::recv(fd, bytes + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ECONNRESET;
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

net::Result<OwnedDescriptor, ManagerError> connectToSystem(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address keeps a terminating NUL only if the path is shorter than sun_path, so a
    // path of exactly sizeof sun_path octets is refused too.
    if (path.native().size() >= sizeof address.sun_path)
        return error(errorCodeReadWriteFailed, "the system's socket path is too long: " + path.string());
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    OwnedDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Both directions wait at most kAppWait, so a host that stalls makes send or recv fail instead
    // of blocking the app.
    timeval wait{std::chrono::seconds(kAppWait).count(), 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    // A failed socket() and a failed connect() both fall through to the errno check below.
    if (socket.get() >= 0 && ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return socket;
    const int number = errno;
    // EACCES or EPERM mean the socket file's mode or group shut this user out; that code is what
    // SystemStorage::load reads as an empty store.
    if (number == EACCES || number == EPERM)
        return error(errorCodePermissionDenied,
                     "this user may not change the DNS settings of this machine (" + path.string() + ": " +
                         std::strerror(number) + ")");
    return error(errorCodeReadWriteFailed,
                 "cannot reach the DNS proxy service at " + path.string() + ": " + std::strerror(number));
}

// The system's answer, which may say that the request failed ("error").
net::Result<Dictionary, ManagerError> exchange(const Dictionary& request) {
    const fs::path path = systemSocketPath();
    auto socket = connectToSystem(path);
    if (!socket) return socket.error();
    auto failed = [&](const std::string& what) {
        return error(errorCodeReadWriteFailed, "the DNS proxy service at " + path.string() + ": " + what);
    };
    // A system that refuses this process answers before it reads the request, and may
    // close before the request is sent: its answer is read all the same.
    const bool asked = sendAll(socket->get(), framed(request));
    // Saved at once, because receiveAll below overwrites errno.
    const int sendError = errno;
    std::array<std::uint8_t, 4> header{};
    if (!receiveAll(socket->get(), header.data(), header.size()))
        return failed(asked ? std::string("no answer: ") + std::strerror(errno)
                            : std::string("cannot ask: ") + std::strerror(sendError));
    const std::uint32_t length = lengthOf(header);
    // The length is checked before the body is allocated, so a bad header cannot ask for more than
    // largestMessage octets.
    if (length > largestMessage) return failed("an answer of " + std::to_string(length) + " octets");
    std::string body(length, '\0');
    if (!receiveAll(socket->get(), body.data(), body.size()))
        return failed(std::string("answer cut short: ") + std::strerror(errno));
    auto answer = parsed(body);
    if (!answer) return failed("an answer that is no property-list dictionary");
    return std::move(*answer);
}

// A missing or non-integer "code" falls back to errorCodeReadWriteFailed.
std::optional<ManagerError> failureIn(const Dictionary& answer) {
    const Dictionary* failure = dictionaryAt(answer, "error");
    if (!failure) return std::nullopt;
    auto code = failure->find("code");
    const auto* number = code == failure->end() ? nullptr : std::get_if<std::int64_t>(&code->second);
    return error(number ? static_cast<int>(*number) : errorCodeReadWriteFailed, textAt(*failure, "reason"));
}

class SystemStorage final : public foundation::SettingsStorage {
public:
    explicit SystemStorage(std::string suite) : suite_(std::move(suite)) {}

    // What this process may not reach reads as an empty store.
    std::optional<Dictionary> load(StoreError* error) const override {
        // ask has already filled `error` by the time a refusal is read as an empty store.
        auto answer = ask({{"operation", "loadSettings"}, {"suite", suite_}}, StoreError::Kind::unreadable, error);
        if (!answer && answer.error().code == errorCodePermissionDenied) return Dictionary{};
        if (!answer) return std::nullopt;
        const Dictionary* settings = dictionaryAt(*answer, "settings");
        // An answer without "settings" also reads as an empty store.
        return settings ? *settings : Dictionary{};
    }
    bool update(const Dictionary& values, const std::vector<std::string>& removedKeys, StoreError* error) override {
        foundation::Array removed(removedKeys.begin(), removedKeys.end());
        return static_cast<bool>(ask({{"operation", "updateSettings"}, {"suite", suite_}, {"values", values},
                                      {"removed", removed}},
                                     StoreError::Kind::unwritable, error));
    }
    std::optional<fs::path> moveCorruptFileAside(StoreError* error) override {
        auto answer = ask({{"operation", "moveSettingsAside"}, {"suite", suite_}}, StoreError::Kind::unwritable, error);
        if (!answer) return std::nullopt;
        return fs::path(textAt(*answer, "path"));
    }

private:
    // The answer, or why not; the store's error then has the kind the system names, else `kind`.
    net::Result<Dictionary, ManagerError> ask(const Dictionary& request, StoreError::Kind kind, StoreError* out) const {
        auto answer = exchange(request);
        // The failure is either the transport's error or the answer's own "error" entry.
        std::optional<ManagerError> failure = answer ? failureIn(*answer) : answer.error();
        if (!failure) return answer;
        // Only an answer that arrived has an "error" dictionary to name a kind; a transport
        // failure keeps the `kind` passed in.
        const std::string named = answer ? textAt(*dictionaryAt(*answer, "error"), "kind") : std::string();
        if (named == "corrupt") kind = StoreError::Kind::corrupt;
        if (named == "unreadable") kind = StoreError::Kind::unreadable;
        if (out) *out = {kind, failure->reason};
        return *failure;
    }

    std::string suite_;
};

}  // namespace

fs::path systemSocketPath() {
    const char* path = std::getenv("BRIMVALE_SYSTEM_SOCKET");
    // An empty variable counts as unset.
    return path && *path ? fs::path(path) : fs::path("/run/velmora/system.socket");
}

// Unlike exchange, an answer carrying an "error" entry comes back as a failure here.
net::Result<Dictionary, ManagerError> askSystem(const Dictionary& request) {
    auto answer = exchange(request);
    if (!answer) return answer.error();
    if (auto failure = failureIn(*answer)) return *failure;
    return answer;
}

std::shared_ptr<foundation::SettingsStorage> systemSettingsStorage(std::string suite) {
    return std::make_shared<SystemStorage>(std::move(suite));
}

net::Result<OwnedDescriptor> bindSystemSocket(const fs::path& path) {
    auto failed = [&](int number) { return net::Error{number, path.string() + ": " + std::strerror(number)}; };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) return failed(ENAMETOOLONG);
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    std::error_code ignored;
    // Errors are ignored here; a folder that cannot be made shows up as bind's failure.
    fs::create_directories(path.parent_path(), ignored);
    OwnedDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return failed(errno);
    struct stat existing {};
    // lstat does not follow a link, and only a socket file is removed, so a regular file at the
    // path makes bind fail instead of being deleted.
    if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) ::unlink(path.c_str());
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return failed(errno);
    // The mode is set after bind has made the file: owner and group may connect, and anyone else
    // gets the EACCES that connectToSystem reports as permission denied.
    if (::chmod(path.c_str(), 0660) != 0 || ::listen(socket.get(), SOMAXCONN) != 0) return failed(errno);
    return socket;
}

}  // namespace ne
