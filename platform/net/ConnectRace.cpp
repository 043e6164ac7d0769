/*
 * Connects to the first endpoint that accepts. step starts attempts from turns_, spaced by
 * attemptDelay, and each attempt reports to attemptEnded, which either finishes with the winner or
 * moves on at once. finish calls done once, by moving it out. The handlers hold shared_from_this,
 * which keeps the race alive while anything is pending.
 */
#include "net/ConnectRace.h"

namespace net {

namespace {

// A failure of this machine's own network says less than what a server answered.
bool noRoute(const std::error_code& error) {
    return error == asio::error::network_unreachable || error == asio::error::host_unreachable ||
           error == asio::error::network_down || error == std::errc::no_such_device ||
           error == std::errc::invalid_argument;
}

}  // namespace

std::shared_ptr<ConnectRace> ConnectRace::start(asio::io_context& context,
                                                std::vector<asio::ip::tcp::endpoint> endpoints, Done done) {
    std::shared_ptr<ConnectRace> race(new ConnectRace(context, std::move(endpoints), std::move(done)));
    race->step();
    return race;
}

ConnectRace::ConnectRace(asio::io_context& context, std::vector<asio::ip::tcp::endpoint> endpoints, Done done)
    : context_(context), endpoints_(std::move(endpoints)), done_(std::move(done)), timer_(context) {
    for (std::size_t i = 0; i < endpoints_.size(); ++i) turns_.push_back({i, {}});
}

void ConnectRace::cancel() {
    over_ = true;
    timer_.cancel();
    for (Attempt& attempt : running_) {
        std::error_code ignored;
        attempt.socket.close(ignored);
    }
}

// Starts the next attempt when its time has come, else waits for it; ends the race when
// nothing is left to try.
void ConnectRace::step() {
    if (over_) return;
    if (turns_.empty()) {
        // With no endpoints this runs inside start, so done is called before start returns.
        if (running_.empty()) finish(failure_ ? failure_ : asio::error::host_not_found, asio::ip::tcp::socket(context_));
        return;
    }
    const auto now = Clock::now();
    // Both the spacing and the turn's own retry time must pass. An attempt launched at 0 ms sets
    // 250 ms; a retry turn due at 300 ms starts at 300 ms.
    const auto when = std::max(nextAttempt_, turns_.front().notBefore);
    if (when <= now) {
        const std::size_t endpoint = turns_.front().endpoint;
        turns_.pop_front();
        nextAttempt_ = now + attemptDelay;
        launch(endpoint);
        return step();
    }
    timer_.expires_at(when);
    timer_.async_wait([self = shared_from_this()](const std::error_code& error) {
        if (!error) self->step();
    });
}

void ConnectRace::launch(std::size_t endpoint) {
    const auto attempt = running_.emplace(running_.end(), context_);
    attempt->endpoint = endpoint;
    attempt->socket.async_connect(endpoints_[endpoint], [self = shared_from_this(), attempt](const std::error_code& error) {
        // Once the race is over, closed sockets complete with an error that is ignored here, so
        // done runs once.
        if (!self->over_) self->attemptEnded(attempt, error);
    });
}

void ConnectRace::attemptEnded(std::list<Attempt>::iterator attempt, const std::error_code& error) {
    if (!error) return finish({}, std::move(attempt->socket));
    // A no-route error is kept only as the first failure, so a server's refusal that comes later
    // replaces it.
    if (!failure_ || !noRoute(error)) failure_ = error;
    const std::size_t endpoint = attempt->endpoint;
    running_.erase(attempt);
    const auto now = Clock::now();
    if (!running_.empty()) turns_.push_back({endpoint, now + attemptDelay});
    nextAttempt_ = now;  // the next address at once
    timer_.cancel();
    step();
}

void ConnectRace::finish(const std::error_code& error, asio::ip::tcp::socket socket) {
    cancel();
    running_.clear();
    auto done = std::move(done_);
    done(error, std::move(socket));
}

}  // namespace net
