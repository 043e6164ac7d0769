// A server's addresses raced for one connection: seeded draws of addresses that accept,
// refuse at once, or never answer (a listener whose queue is full drops the SYN), all
// raced at once on one loop. The first that accepts wins, reached without waiting for
// those that hang before it but 250 ms each; addresses that all refuse fail at once;
// addresses that never answer are tried until the owner gives up, and nothing is told
// after its cancel.

#include "net/ConnectRace.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

enum class Kind { accepts, refuses, hangs };

// A listener at 127.0.0.N:443 that completes handshakes, or, for `hangs`, one whose
// queue two connections fill, so that the kernel drops every SYN after them.
int listener(int n, Kind kind, std::vector<int>& descriptors) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(443);
    address.sin_addr.s_addr = htonl(0x7f000000u + static_cast<std::uint32_t>(n));
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, kind == Kind::hangs ? 0 : 64), 0);
    descriptors.push_back(fd);
    for (int i = 0; kind == Kind::hangs && i < 2; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        descriptors.push_back(filler);
    }
    return fd;
}

struct Race {
    std::string drawn;  // the kinds the seed drew, for a failure's message
    std::vector<asio::ip::tcp::endpoint> endpoints;
    std::vector<Kind> kinds;
    std::shared_ptr<net::ConnectRace> race;
    int told = 0;
    std::error_code error;
    asio::ip::tcp::endpoint winner;
    Clock::duration took{};
};

}  // namespace

TEST(ConnectRace, SeededAddressesWinFailOrHangAsTheyShould) {
    ASSERT_EQ(std::system("ip link set lo up"), 0);
    asio::io_context context;
    std::vector<int> descriptors;
    std::vector<Race> races(40);
    int next = 1;
    for (std::size_t seed = 0; seed < races.size(); ++seed) {
        std::mt19937 draw(static_cast<unsigned>(seed));
        Race& race = races[seed];
        const int count = 1 + static_cast<int>(draw() % 4);
        for (int i = 0; i < count; ++i) {
            const auto kind = static_cast<Kind>(draw() % 3);
            const int n = next++;
            if (kind != Kind::refuses) listener(n, kind, descriptors);
            race.kinds.push_back(kind);
            race.endpoints.emplace_back(asio::ip::make_address_v4(0x7f000000u + static_cast<std::uint32_t>(n)), 443);
            race.drawn += kind == Kind::accepts ? " accepts" : kind == Kind::refuses ? " refuses" : " hangs";
        }
    }
    const auto start = Clock::now();
    for (Race& race : races) {
        race.race = net::ConnectRace::start(context, race.endpoints,
                                            [&race, start](const std::error_code& error, asio::ip::tcp::socket socket) {
                                                ++race.told;
                                                race.error = error;
                                                race.took = Clock::now() - start;
                                                std::error_code unknown;
                                                if (!error) race.winner = socket.remote_endpoint(unknown);
                                            });
    }
    // The owner's time-out, as a connection's: the races still under way are cancelled.
    asio::steady_timer giveUp(context, 2s);
    giveUp.async_wait([&](const std::error_code&) {
        for (Race& race : races) race.race->cancel();
    });
    context.run_for(3s);

    for (std::size_t seed = 0; seed < races.size(); ++seed) {
        const Race& race = races[seed];
        SCOPED_TRACE("seed " + std::to_string(seed) + ":" + race.drawn);
        int hangingBefore = 0;
        std::size_t first = race.kinds.size();
        for (std::size_t i = 0; i < race.kinds.size() && first == race.kinds.size(); ++i) {
            if (race.kinds[i] == Kind::accepts) first = i;
            hangingBefore += race.kinds[i] == Kind::hangs;
        }
        const bool anyHangs = std::count(race.kinds.begin(), race.kinds.end(), Kind::hangs) > 0;
        if (first < race.kinds.size()) {
            ASSERT_EQ(race.told, 1);
            EXPECT_FALSE(race.error) << race.error.message();
            EXPECT_EQ(race.winner, race.endpoints[first]);
            // 250 ms for each address that hangs before it, none for one that refuses.
            EXPECT_GE(race.took, hangingBefore * net::ConnectRace::attemptDelay - 20ms);
            EXPECT_LT(race.took, hangingBefore * net::ConnectRace::attemptDelay + 200ms);
        } else if (anyHangs) {
            EXPECT_EQ(race.told, 0) << "a race of addresses that hang or refuse ended before its owner gave up";
        } else {
            ASSERT_EQ(race.told, 1);
            EXPECT_EQ(race.error, asio::error::connection_refused);
            EXPECT_LT(race.took, 800ms);
        }
    }
    for (int fd : descriptors) ::close(fd);
}
