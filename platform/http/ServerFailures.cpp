// What the log and the process hear of servers that cannot be reached: one line when a
// server stops answering and why, one when it answers again; nothing per attempt.
#include "http/Transfer.h"
#include "log/Log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

namespace http {

namespace {

using Clock = std::chrono::steady_clock;

// The cause, as an admin would look for it, and the category it is written under.
struct Cause {
    const char* words;
    const char* category;
};

Cause causeOf(const Error& error) {
    switch (error.code) {
    case Error::Code::cannotFindHost: return {"name not found", "connection"};
    case Error::Code::cannotConnectToHost: return {"refused", "connection"};
    case Error::Code::notConnectedToInternet: return {"unreachable", "connection"};
    case Error::Code::secureConnectionFailed: return {"TLS", "tls"};
    case Error::Code::timedOut: return {"time-out", "connection"};
    case Error::Code::networkConnectionLost: return {"connection lost", "connection"};
    default: return {nullptr, nullptr};
    }
}

struct Server {
    const char* failing = nullptr;  // the cause said last; none while it answers
    std::uint64_t failures = 0;
    Clock::time_point since;
};

struct State {
    std::mutex mutex;
    std::map<std::string, Server, std::less<>> servers;
    ServerReachObserver observer;
};

State& state() {
    static State* shared = new State;  // transfers may end while the process exits
    return *shared;
}

const oslog::Logger& logger(const char* category) {
    static const auto& connection = *new oslog::Logger("com.brimvale.network", "connection");
    static const auto& tls = *new oslog::Logger("com.brimvale.network", "tls");
    return std::strcmp(category, "tls") == 0 ? tls : connection;
}

}  // namespace

void setServerReachObserver(ServerReachObserver observer) {
    std::lock_guard lock(state().mutex);
    state().observer = std::move(observer);
}

namespace detail {

void logConnectionFailure(std::string_view origin, const Error& error) {
    const std::string where(origin);
    if (error.detail.find(std::strerror(EMFILE)) != std::string::npos ||
        error.detail.find(std::strerror(ENFILE)) != std::string::npos) {
        oslog::networkFailures("descriptors").add("Cannot connect to " + where + ": " + error.detail);
        return;
    }
    const Cause cause = causeOf(error);
    if (!cause.words) return;  // the rest say why in their own description
    std::string problem = cause.words;
    if (!error.detail.empty() && error.detail != problem) problem += " (" + error.detail + ")";
    {
        auto& shared = state();
        std::lock_guard lock(shared.mutex);
        auto found = shared.servers.find(origin);
        if (found == shared.servers.end()) found = shared.servers.try_emplace(where).first;
        Server& server = found->second;
        ++server.failures;
        if (server.failing == cause.words) return;
        if (!server.failing) server.since = Clock::now();
        server.failing = cause.words;
        // Told under the lock, so that the news of two threads arrives as it happened here.
        if (shared.observer) shared.observer(where, problem);
    }
    logger(cause.category).error("Cannot reach %{public}s: %{public}s", where, problem);
}

void connectionSucceeded(std::string_view origin) {
    std::uint64_t failures = 0;
    Clock::duration failingFor{};
    {
        auto& shared = state();
        std::lock_guard lock(shared.mutex);
        auto found = shared.servers.find(origin);
        if (found == shared.servers.end()) return;
        failures = found->second.failures;
        failingFor = Clock::now() - found->second.since;
        shared.servers.erase(found);
        if (shared.observer) shared.observer(std::string(origin), std::nullopt);
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(failingFor).count();
    logger("connection").info("Reached %{public}s again, after %{public}d failed attempts in %{public}d s",
                              std::string(origin), static_cast<long long>(failures), static_cast<long long>(seconds));
}

}  // namespace detail

}  // namespace http
