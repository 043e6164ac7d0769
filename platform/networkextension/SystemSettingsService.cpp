// The host's side of the system's settings socket (SystemSettings.h): who may ask, how
// long and how much each connection may take, and the answers, all on the service's
// own queue.

#include "networkextension/SettingsMessages.h"
#include "networkextension/SystemSettings.h"

#include "log/Log.h"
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
#include <cstring>
#include <future>
#include <list>

namespace ne {

namespace {

namespace fs = std::filesystem;
using foundation::Dictionary;
using foundation::StoreError;
using foundation::Value;
using local = asio::local::stream_protocol;
using namespace settings;

// A connection's whole life: its request read, answered and the answer written. An app
// sends its request as it connects; a peer that sends nothing, or trickles, is closed.
constexpr auto kServiceWait = std::chrono::seconds(2);
// Connections of one user at once: a user's next one closes that user's oldest, so a
// crowd of idle connections holds no more room than this, and no other user's.
constexpr std::size_t kMostPerUser = 8;
// Connections of all users at once; more wait in the socket's backlog. A descriptor each.
constexpr std::size_t kMostConnections = 64;
// After an accept that found no descriptor: what the backlog holds waits this long,
// instead of making the queue spin on a listener that stays readable.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
// The preferences a save may store, as a store's file may be.
constexpr std::size_t kLargestPreferences = foundation::maxSettingsStoreBytes;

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

Dictionary answerAboutPreferences(const std::string& operation, const Dictionary& request) {
    const fs::path file = dnsProxyPreferencesPath();
    if (operation == "loadPreferences") {
        auto prefs = readDNSProxyPreferences(file);
        if (!prefs) return failureAnswer(prefs.error().code, prefs.error().reason);
        return {{"preferences", dictionaryOf(*prefs)}};
    }
    const Dictionary* given = dictionaryAt(request, "preferences");
    if (!given) return failureAnswer(errorCodeReadWriteFailed, "no preferences to save");
    const DNSProxyPreferences prefs = preferencesFrom(*given);
    if (foundation::serializePropertyList(Value(dictionaryOf(prefs))).size() > kLargestPreferences)
        return failureAnswer(errorCodeReadWriteFailed, "preferences may hold at most " +
                                                           std::to_string(kLargestPreferences >> 10) + " KiB");
    auto written = writeDNSProxyPreferences(file, prefs);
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

// Only the suites the host names have a store: their files are the state folder's
// AppGroups/<suite>.plist, and no name an app sends reaches another file.
Dictionary answerAboutSettings(const std::string& operation, const Dictionary& request,
                               const SystemSettingsService::Suites& suites) {
    const std::string suite = textAt(request, "suite");
    if (!suites.contains(suite))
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

Dictionary answerTo(const Dictionary& request, const SystemSettingsService::Suites& suites) {
    const std::string operation = textAt(request, "operation");
    if (operation == "loadPreferences" || operation == "savePreferences")
        return answerAboutPreferences(operation, request);
    if (operation == "loadSettings" || operation == "updateSettings" || operation == "moveSettingsAside")
        return answerAboutSettings(operation, request, suites);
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

// The file a listening socket is bound to; none for an abstract or unnamed socket.
std::optional<std::string> socketFileOf(int fd) {
    sockaddr_un address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sun_path[0] == '\0')
        return std::nullopt;
    return std::string(address.sun_path, ::strnlen(address.sun_path, sizeof address.sun_path));
}

// The group of the socket's file as it is now: its members may change the settings.
std::optional<gid_t> groupOfSocketFile(const std::optional<std::string>& file) {
    struct stat status {};
    if (!file || ::stat(file->c_str(), &status) != 0) return std::nullopt;
    return status.st_gid;
}

Dictionary refusal() {
    return failureAnswer(errorCodePermissionDenied, "this user may not change the DNS settings of this machine");
}

// One connection: its request read, answered and closed within kServiceWait; one that
// may not change the settings answered at once, nothing it sends read.
struct Connection : std::enable_shared_from_this<Connection> {
    using Ended = std::function<void(const Connection*)>;
    Connection(local::socket accepted, uid_t user, std::shared_ptr<const SystemSettingsService::Suites> suites,
               Ended ended)
        : socket(std::move(accepted)), deadline(socket.get_executor()), user(user), suites(std::move(suites)),
          ended(std::move(ended)) {}

    // Answered without reading what the peer sends.
    void answerUnread(const Dictionary& message) {
        startDeadline();
        answer(message);
    }
    void serve() {
        startDeadline();
        asio::async_read(socket, asio::buffer(header), [self = shared_from_this()](std::error_code error, std::size_t) {
            if (error) return self->close();  // gone: its room is free at once
            self->readBody();
        });
    }
    void close() {
        if (closed) return;
        closed = true;
        std::error_code ignored;
        socket.close(ignored);
        deadline.cancel();
        ended(this);
    }

    local::socket socket;
    asio::steady_timer deadline;
    const uid_t user;

private:
    void startDeadline() {
        deadline.expires_after(kServiceWait);
        deadline.async_wait([weak = weak_from_this()](const std::error_code& error) {
            if (auto self = weak.lock(); self && !error) self->close();
        });
    }
    void readBody() {
        const std::uint32_t length = lengthOf(header);
        if (length > largestMessage) return answer(failureAnswer(errorCodeReadWriteFailed, "request too large"));
        body.resize(length);
        asio::async_read(socket, asio::buffer(body), [self = shared_from_this()](std::error_code error, std::size_t) {
            if (error) return self->close();
            std::string refusal;
            auto request = parsed(self->body, &refusal);
            if (!request) return self->answer(failureAnswer(errorCodeReadWriteFailed, "the request: " + refusal));
            self->answer(answerTo(*request, *self->suites));
        });
    }
    // An answer larger than an app takes (a file an admin made so) says so instead.
    void answer(const Dictionary& message) {
        reply = framed(message);
        if (reply.size() - 4 > largestMessage)
            reply = framed(failureAnswer(errorCodeReadWriteFailed,
                                         "an answer of " + std::to_string(reply.size() - 4) +
                                             " octets, more than an app takes",
                                         "unreadable"));
        asio::async_write(socket, asio::buffer(reply),
                          [self = shared_from_this()](std::error_code, std::size_t) { self->close(); });
    }

    const std::shared_ptr<const SystemSettingsService::Suites> suites;
    const Ended ended;
    bool closed = false;
    std::array<std::uint8_t, 4> header{};
    std::string body;
    std::string reply;
};

}  // namespace

struct SystemSettingsService::State : std::enable_shared_from_this<State> {
    State(dispatch::DispatchQueue& queue, int fd, Suites suites, std::optional<std::string> cannotStart)
        : acceptor(queue.context(), local(), fd), acceptRetry(queue.context()), socketFile(socketFileOf(fd)),
          suites(std::make_shared<const Suites>(std::move(suites))), cannotStart(std::move(cannotStart)) {}

    void acceptNext() {
        if (accepting || open.size() >= kMostConnections || !acceptor.is_open()) return;
        accepting = true;
        acceptor.async_accept([weak = weak_from_this()](std::error_code error, local::socket socket) {
            auto self = weak.lock();
            if (!self || error == asio::error::operation_aborted || !self->acceptor.is_open()) return;
            if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
                error == asio::error::no_memory || error.value() == ENFILE)
                return self->waitForDescriptors(error);
            self->accepting = false;
            if (!error) self->accepted(std::move(socket));
            self->acceptNext();
        });
    }
    void waitForDescriptors(const std::error_code& error) {
        oslog::networkFailures("descriptors").add("Cannot accept an app's connection: " + error.message());
        acceptRetry.expires_after(kAcceptRetry);
        acceptRetry.async_wait([weak = weak_from_this()](const std::error_code& waited) {
            auto self = weak.lock();
            if (!self || waited) return;
            self->accepting = false;
            self->acceptNext();
        });
    }
    // The rights are checked before anything the peer sends is read.
    void accepted(local::socket socket) {
        auto peer = Peer::of(socket.native_handle());
        const bool allowed = peer && peer->mayChangeSettings(groupOfSocketFile(socketFile));
        if (!allowed)
            hostLogger().info("Refused a request for the system's settings from uid %{public}d: neither root nor in "
                              "the group of %{public}s",
                              peer ? static_cast<int>(peer->credentials.uid) : -1, systemSocketPath().string());
        const uid_t user = peer ? peer->credentials.uid : static_cast<uid_t>(-1);
        makeRoomFor(user);
        auto connection = std::make_shared<Connection>(std::move(socket), user, suites,
                                                       [weak = weak_from_this()](const Connection* done) {
                                                           if (auto self = weak.lock()) self->ended(done);
                                                       });
        open.push_back(connection);
        if (!allowed)
            connection->answerUnread(refusal());
        else if (cannotStart)
            connection->answerUnread(failureAnswer(errorCodeReadWriteFailed, "the DNS proxy cannot start: " + *cannotStart));
        else
            connection->serve();
    }
    void makeRoomFor(uid_t user) {
        auto ofUser = [user](const auto& connection) { return connection->user == user; };
        if (static_cast<std::size_t>(std::count_if(open.begin(), open.end(), ofUser)) < kMostPerUser) return;
        auto oldest = *std::find_if(open.begin(), open.end(), ofUser);
        oldest->close();
    }
    void ended(const Connection* done) {
        open.remove_if([done](const auto& connection) { return connection.get() == done; });
        acceptNext();
    }
    void close() {
        std::error_code ignored;
        acceptor.close(ignored);
        acceptRetry.cancel();
        for (auto connection : std::list(open)) connection->close();
    }

    local::acceptor acceptor;
    asio::steady_timer acceptRetry;
    const std::optional<std::string> socketFile;
    const std::shared_ptr<const Suites> suites;
    const std::optional<std::string> cannotStart;
    std::list<std::shared_ptr<Connection>> open;  // oldest first
    bool accepting = false;  // an accept, or the wait after one that found no descriptor
};

SystemSettingsService::SystemSettingsService(OwnedDescriptor socket, Suites suites,
                                             std::optional<std::string> cannotStart)
    : queue_("com.brimvale.system-settings"),
      state_(std::make_shared<State>(queue_, socket.get(), std::move(suites), std::move(cannotStart))) {
    socket.release();
    queue_.async([state = state_] { state->acceptNext(); });
}

SystemSettingsService::~SystemSettingsService() {
    // Closed on its queue, whose thread the queue's end then joins.
    std::promise<void> closed;
    queue_.async([&closed, state = std::move(state_)]() mutable {
        state->close();
        state.reset();
        closed.set_value();
    });
    closed.get_future().wait();
}

}  // namespace ne
