#include "networkextension/SystemSettings.h"

#include "networkextension/ProviderHost.h"

#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ne {

namespace {

namespace fs = std::filesystem;
using foundation::Dictionary;
using foundation::StoreError;
using foundation::Value;
using local = asio::local::stream_protocol;

// A request or an answer: the preferences, or a settings store with a few keys. Far
// more than either holds, and far less than a process should take from a peer.
constexpr std::uint32_t kLargestMessage = 1 << 20;
// How long an app waits for the system's answer, and the system for an app's request.
constexpr auto kAppWait = std::chrono::seconds(5);
constexpr auto kServiceWait = std::chrono::seconds(2);
// Apps served at once; more wait in the socket's backlog.
constexpr std::size_t kMostConnections = 8;

ManagerError error(int code, std::string reason) { return {configurationErrorDomain, code, std::move(reason)}; }

std::string framed(const Dictionary& message) {
    const std::string text = foundation::serializePropertyList(Value(message));
    const auto size = static_cast<std::uint32_t>(text.size());
    std::string frame{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                      static_cast<char>(size)};
    return frame + text;
}

std::uint32_t lengthOf(const std::array<std::uint8_t, 4>& header) {
    return std::uint32_t{header[0]} << 24 | std::uint32_t{header[1]} << 16 | std::uint32_t{header[2]} << 8 | header[3];
}

std::optional<Dictionary> parsed(const std::string& text) {
    auto value = foundation::parsePropertyList(text);
    const Dictionary* dictionary = value ? value->dictionary() : nullptr;
    return dictionary ? std::optional<Dictionary>(*dictionary) : std::nullopt;
}

const Dictionary* dictionaryAt(const Dictionary& message, std::string_view key) {
    auto found = message.find(key);
    return found == message.end() ? nullptr : found->second.dictionary();
}

std::string textAt(const Dictionary& message, std::string_view key) {
    auto found = message.find(key);
    const std::string* text = found == message.end() ? nullptr : found->second.string();
    return text ? *text : std::string();
}

// ---- App side ----

bool sendAll(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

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
    if (path.native().size() >= sizeof address.sun_path)
        return error(errorCodeReadWriteFailed, "the system's socket path is too long: " + path.string());
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    OwnedDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    timeval wait{std::chrono::seconds(kAppWait).count(), 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (socket.get() >= 0 && ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return socket;
    const int number = errno;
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
    if (!sendAll(socket->get(), framed(request))) return failed(std::string("cannot ask: ") + std::strerror(errno));
    std::array<std::uint8_t, 4> header{};
    if (!receiveAll(socket->get(), header.data(), header.size()))
        return failed(std::string("no answer: ") + std::strerror(errno));
    const std::uint32_t length = lengthOf(header);
    if (length > kLargestMessage) return failed("an answer of " + std::to_string(length) + " octets");
    std::string body(length, '\0');
    if (!receiveAll(socket->get(), body.data(), body.size()))
        return failed(std::string("answer cut short: ") + std::strerror(errno));
    auto answer = parsed(body);
    if (!answer) return failed("an answer that is no property-list dictionary");
    return std::move(*answer);
}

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
        auto answer = ask({{"operation", "loadSettings"}, {"suite", suite_}}, StoreError::Kind::unreadable, error);
        if (!answer && answer.error().code == errorCodePermissionDenied) return Dictionary{};
        if (!answer) return std::nullopt;
        const Dictionary* settings = dictionaryAt(*answer, "settings");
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
        std::optional<ManagerError> failure = answer ? failureIn(*answer) : answer.error();
        if (!failure) return answer;
        const std::string named = answer ? textAt(*dictionaryAt(*answer, "error"), "kind") : std::string();
        if (named == "corrupt") kind = StoreError::Kind::corrupt;
        if (named == "unreadable") kind = StoreError::Kind::unreadable;
        if (out) *out = {kind, failure->reason};
        return *failure;
    }

    std::string suite_;
};

// ---- Host side ----

Dictionary failureAnswer(int code, const std::string& reason, const char* storeKind = nullptr) {
    Dictionary failure{{"code", code}, {"reason", reason}};
    if (storeKind) failure["kind"] = storeKind;
    return {{"error", std::move(failure)}};
}

Dictionary storeFailure(const StoreError& failure) {
    const char* kind = failure.kind == StoreError::Kind::corrupt      ? "corrupt"
                       : failure.kind == StoreError::Kind::unreadable ? "unreadable"
                                                                      : "unwritable";
    return failureAnswer(errorCodeReadWriteFailed, failure.message, kind);
}

// A suite names a file of the state folder's AppGroups, and nothing beside it.
bool isSuiteName(const std::string& suite) {
    return !suite.empty() && suite.size() <= 200 && suite.front() != '.' && suite.find('/') == std::string::npos &&
           suite.find('\0') == std::string::npos;
}

Dictionary answerAboutPreferences(const std::string& operation, const Dictionary& request) {
    const fs::path file = dnsProxyPreferencesPath();
    if (operation == "loadPreferences") {
        auto prefs = readDNSProxyPreferences(file);
        if (!prefs) return failureAnswer(prefs.error().code, prefs.error().reason);
        return {{"preferences", dictionaryOf(*prefs)}};
    }
    const Dictionary* given = dictionaryAt(request, "preferences");
    if (!given) return failureAnswer(errorCodeReadWriteFailed, "no preferences to save");
    auto written = writeDNSProxyPreferences(file, preferencesFrom(*given));
    if (!written) return failureAnswer(written.error().code, written.error().reason);
    return {};
}

std::vector<std::string> textsAt(const Dictionary& request, std::string_view key) {
    std::vector<std::string> texts;
    auto found = request.find(key);
    if (const foundation::Array* items = found == request.end() ? nullptr : found->second.array())
        for (const Value& item : *items)
            if (const std::string* text = item.string()) texts.push_back(*text);
    return texts;
}

Dictionary answerAboutSettings(const std::string& operation, const Dictionary& request) {
    const std::string suite = textAt(request, "suite");
    if (!isSuiteName(suite))
        return failureAnswer(errorCodeReadWriteFailed, "no settings store named \"" + suite + "\"");
    foundation::UserDefaults store(suite);
    StoreError failure;
    if (operation == "loadSettings") {
        auto settings = store.load(&failure);
        if (!settings) return storeFailure(failure);
        return {{"settings", std::move(*settings)}};
    }
    if (operation == "updateSettings") {
        const Dictionary* values = dictionaryAt(request, "values");
        if (!store.update(values ? *values : Dictionary{}, textsAt(request, "removed"), &failure))
            return storeFailure(failure);
        return {};
    }
    auto aside = store.moveCorruptFileAside(&failure);
    if (!aside) return storeFailure(failure);
    return {{"path", aside->string()}};
}

Dictionary answerTo(const Dictionary& request) {
    const std::string operation = textAt(request, "operation");
    if (operation == "loadPreferences" || operation == "savePreferences")
        return answerAboutPreferences(operation, request);
    if (operation == "loadSettings" || operation == "updateSettings" || operation == "moveSettingsAside")
        return answerAboutSettings(operation, request);
    return failureAnswer(errorCodeReadWriteFailed, "no such request: \"" + operation + "\"");
}

// Who is at the other end of a connection, as the kernel vouches for it.
struct Peer {
    ucred credentials{};
    std::vector<gid_t> groups;

    static std::optional<Peer> of(int fd) {
        Peer peer;
        socklen_t length = sizeof peer.credentials;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer.credentials, &length) != 0) return std::nullopt;
        peer.groups.resize(64);
        length = static_cast<socklen_t>(peer.groups.size() * sizeof(gid_t));
        int read = ::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, peer.groups.data(), &length);
        if (read != 0 && errno == ERANGE) {
            peer.groups.resize(length / sizeof(gid_t));
            read = ::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, peer.groups.data(), &length);
        }
        peer.groups.resize(read == 0 ? length / sizeof(gid_t) : 0);  // only the primary group counts without them
        return peer;
    }

    bool mayChangeSettings(std::optional<gid_t> socketGroup) const {
        if (credentials.uid == 0 || credentials.uid == ::geteuid()) return true;
        if (!socketGroup) return false;
        if (credentials.gid == *socketGroup) return true;
        return std::find(groups.begin(), groups.end(), *socketGroup) != groups.end();
    }
};

// The group of the socket's file: its members may change the settings.
std::optional<gid_t> groupOfSocketFile(int fd) {
    sockaddr_un address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sun_path[0] == '\0')
        return std::nullopt;
    struct stat file {};
    if (::stat(address.sun_path, &file) != 0) return std::nullopt;
    return file.st_gid;
}

}  // namespace

fs::path systemSocketPath() {
    const char* path = std::getenv("BRIMVALE_SYSTEM_SOCKET");
    return path && *path ? fs::path(path) : fs::path("/run/velmora/system.socket");
}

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
    fs::create_directories(path.parent_path(), ignored);
    OwnedDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return failed(errno);
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) ::unlink(path.c_str());
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return failed(errno);
    if (::chmod(path.c_str(), 0660) != 0 || ::listen(socket.get(), SOMAXCONN) != 0) return failed(errno);
    return socket;
}

// One app's request: read within kServiceWait, answered, closed.
struct Connection : std::enable_shared_from_this<Connection> {
    Connection(local::socket accepted, bool allowed, std::function<void()> ended)
        : socket(std::move(accepted)), deadline(socket.get_executor()), allowed(allowed), ended(std::move(ended)) {}
    ~Connection() { ended(); }

    void serve() {
        deadline.expires_after(kServiceWait);
        deadline.async_wait([weak = weak_from_this()](const std::error_code& error) {
            if (auto self = weak.lock(); self && !error) self->close();
        });
        asio::async_read(socket, asio::buffer(header), [self = shared_from_this()](std::error_code error, std::size_t) {
            if (!error) self->readBody();
        });
    }
    void readBody() {
        const std::uint32_t length = lengthOf(header);
        if (length > kLargestMessage) return answer(failureAnswer(errorCodeReadWriteFailed, "request too large"));
        body.resize(length);
        asio::async_read(socket, asio::buffer(body), [self = shared_from_this()](std::error_code error, std::size_t) {
            if (error) return;
            auto request = parsed(self->body);
            if (!request)
                return self->answer(failureAnswer(errorCodeReadWriteFailed, "not a property-list dictionary"));
            self->answer(self->allowed ? answerTo(*request) : refusal());
        });
    }
    static Dictionary refusal() {
        return failureAnswer(errorCodePermissionDenied, "this user may not change the DNS settings of this machine");
    }
    void answer(const Dictionary& message) {
        reply = framed(message);
        asio::async_write(socket, asio::buffer(reply),
                          [self = shared_from_this()](std::error_code, std::size_t) { self->close(); });
    }
    void close() {
        std::error_code ignored;
        socket.close(ignored);
        deadline.cancel();
    }

    local::socket socket;
    asio::steady_timer deadline;
    const bool allowed;
    std::function<void()> ended;
    std::array<std::uint8_t, 4> header{};
    std::string body;
    std::string reply;
};

struct SystemSettingsService::State : std::enable_shared_from_this<State> {
    State(dispatch::DispatchQueue& queue, int fd)
        : acceptor(queue.context(), local(), fd), socketGroup(groupOfSocketFile(fd)) {}

    void acceptNext() {
        if (accepting || serving >= kMostConnections || !acceptor.is_open()) return;
        accepting = true;
        acceptor.async_accept([weak = weak_from_this()](std::error_code error, local::socket socket) {
            auto self = weak.lock();
            if (!self) return;
            self->accepting = false;
            if (error == asio::error::operation_aborted) return;
            if (!error) self->serve(std::move(socket));
            self->acceptNext();
        });
    }
    void serve(local::socket socket) {
        auto peer = Peer::of(socket.native_handle());
        const bool allowed = peer && peer->mayChangeSettings(socketGroup);
        if (!allowed)
            hostLogger().info("Refused a request for the system's settings from uid %{public}d: neither root nor in "
                              "the group of %{public}s",
                              peer ? static_cast<int>(peer->credentials.uid) : -1, systemSocketPath().string());
        ++serving;
        std::make_shared<Connection>(std::move(socket), allowed, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                --self->serving;
                self->acceptNext();
            }
        })->serve();
    }

    local::acceptor acceptor;
    std::optional<gid_t> socketGroup;
    std::size_t serving = 0;
    bool accepting = false;
};

SystemSettingsService::SystemSettingsService(dispatch::DispatchQueue& queue, OwnedDescriptor socket)
    : state_(std::make_shared<State>(queue, socket.get())) {
    socket.release();
    queue.async([state = state_] { state->acceptNext(); });
}

SystemSettingsService::~SystemSettingsService() {
    std::error_code ignored;
    state_->acceptor.close(ignored);
}

}  // namespace ne
