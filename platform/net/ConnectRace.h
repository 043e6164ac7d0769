#pragma once
// A TCP connection to the first of a server's addresses that accepts, the attempts raced
// as RFC 8305 ("Happy Eyeballs") has it: each address is tried 250 ms after the attempt
// before it, or at once when that one fails, without waiting for it to end; the first
// connection made wins and the other attempts are closed. So an address that the network
// black-holes (a broken IPv6 uplink) costs 250 ms, not the whole attempt. An address that
// failed at once is tried again 250 ms later while another attempt is still under way: a
// server that restarts refuses for a moment, and the black-holed attempt would otherwise
// hold the race until its owner gives up. The owner bounds the race in time and cancels
// it. Lives on its context's thread.

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <system_error>
#include <vector>

namespace net {

class ConnectRace : public std::enable_shared_from_this<ConnectRace> {
public:
    // The winner's socket, or the failure that says most of why none connected.
    using Done = std::function<void(const std::error_code& error, asio::ip::tcp::socket socket)>;

    static std::shared_ptr<ConnectRace> start(asio::io_context& context,
                                              std::vector<asio::ip::tcp::endpoint> endpoints, Done done);
    // Closes every attempt; `done` is not called after.
    void cancel();

    static constexpr std::chrono::milliseconds attemptDelay{250};

private:
    using Clock = std::chrono::steady_clock;
    struct Attempt {
        explicit Attempt(asio::io_context& context) : socket(context) {}
        asio::ip::tcp::socket socket;
        std::size_t endpoint = 0;
    };
    struct Turn {
        std::size_t endpoint;
        Clock::time_point notBefore;
    };

    ConnectRace(asio::io_context& context, std::vector<asio::ip::tcp::endpoint> endpoints, Done done);
    void step();
    void launch(std::size_t endpoint);
    void attemptEnded(std::list<Attempt>::iterator attempt, const std::error_code& error);
    void finish(const std::error_code& error, asio::ip::tcp::socket socket);

    asio::io_context& context_;
    std::vector<asio::ip::tcp::endpoint> endpoints_;
    Done done_;
    asio::steady_timer timer_;
    std::deque<Turn> turns_;      // the addresses still to try, in order
    std::list<Attempt> running_;  // the attempts under way
    Clock::time_point nextAttempt_{};
    std::error_code failure_;  // the most telling failure so far
    bool over_ = false;
};

}  // namespace net
