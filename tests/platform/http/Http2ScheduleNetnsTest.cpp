// The HTTP/2 client under seeded random schedules of a scripted server: one seed draws
// the client's requests and everything the server does with each connection and each
// stream, and after every run the rules are judged from what both sides saw
// (Http2ScheduleCheck.h). A failure prints its seed and what both sides saw;
// BRIMVALE_H2_SEED=N runs that one schedule alone (BRIMVALE_H2_TRACE=1 prints what both
// sides saw also when it passes), BRIMVALE_H2_SCHEDULES=N runs N schedules in each block
// from BRIMVALE_H2_FIRST_SEED (1) on.

#include "http/Http2ScheduleCheck.h"
#include "http/HttpTestSupport.h"

#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>

using namespace std::chrono_literals;
using namespace h2script;

namespace {

// ---- A schedule drawn from a seed ----

std::uint64_t mixed(std::uint64_t seed, std::uint64_t a, std::uint64_t b = 0) {
    std::uint64_t x = seed ^ (a * 0x9e3779b97f4a7c15ULL) ^ (b * 0xc2b2ae3d27d4eb4fULL);
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

class Draw {
public:
    explicit Draw(std::uint64_t seed) : engine_(seed) {}
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }
    Ms ms(Ms low, Ms high) { return Ms(between(static_cast<int>(low.count()), static_cast<int>(high.count()))); }

private:
    std::mt19937_64 engine_;
};

struct ClientPlan {
    Ms timeout{};
    std::vector<std::pair<Ms, Bytes>> requests;  // when each is made, and its body
};

ClientPlan clientPlan(std::uint64_t seed) {
    Draw draw(mixed(seed, 0));
    ClientPlan plan;
    plan.timeout = draw.ms(200ms, 500ms);
    const int bursts = draw.between(1, 6);
    std::vector<Ms> times;
    for (int b = 0; b < bursts; ++b) {
        const Ms at = draw.ms(0ms, plan.timeout * 3 / 2);
        const int size = draw.between(1, 12);
        for (int i = 0; i < size; ++i) times.push_back(at + draw.ms(0ms, 3ms) * i);
    }
    // A quiet spell of over a second makes the next request ask for a PING.
    if (draw.chance(0.25)) {
        const Ms after = *std::ranges::max_element(times) + draw.ms(1200ms, 1500ms);
        for (int i = draw.between(1, 5); i > 0; --i) times.push_back(after);
    }
    std::ranges::sort(times);
    for (const Ms at : times) {
        Bytes body(static_cast<std::size_t>(draw.between(12, 100)));
        for (auto& octet : body) octet = static_cast<std::uint8_t>(draw.between(0, 255));
        plan.requests.emplace_back(at, std::move(body));
    }
    return plan;
}

class RandomScript : public Script {
public:
    // `cuts`: some resets come after the response began (see cut()); seeds kept from
    // before the server could cut replay as they were drawn without.
    RandomScript(std::uint64_t seed, Ms timeout, bool cuts = true) : seed_(seed), timeout_(timeout), cuts_(cuts) {}

    ConnectionPlan connection(int index) override {
        Draw draw(mixed(seed_, 1, static_cast<std::uint64_t>(index)));
        ConnectionPlan plan;
        // Later connections misbehave less, so that schedules also show recovery.
        const double odd = index < 3 ? 1.0 : 0.4;
        if (draw.chance(0.45 * odd)) {
            const int kind = draw.between(0, 2);
            plan.streamLimit = kind == 0 ? 0 : static_cast<std::uint32_t>(kind == 1 ? draw.between(1, 3) : draw.between(4, 8));
            if (plan.streamLimit == 0) plan.limitChanges.emplace_back(draw.ms(50ms, timeout_), draw.between(1, 4));
        }
        if (draw.chance(0.3 * odd)) {
            for (int i = draw.between(1, 3); i > 0; --i) {
                static constexpr std::uint32_t limits[] = {0, 1, 2, 3, 100};
                plan.limitChanges.emplace_back(draw.ms(0ms, timeout_ * 2), limits[draw.between(0, 4)]);
            }
        }
        if (draw.chance(0.2 * odd)) plan.goawayAfterStreams = draw.between(1, 10);
        plan.acksPings = !draw.chance(0.15 * odd);
        if (draw.chance(0.1 * odd)) {
            plan.closeAfterStreams = draw.between(1, 10);
            plan.closeDelay = draw.ms(0ms, timeout_);
        }
        if (cuts_) cutEveryStream(plan, index, odd);
        return plan;
    }

    StreamPlan stream(int request, int attempt) override {
        Draw draw(mixed(seed_, 2, static_cast<std::uint64_t>(request) * 16 + static_cast<std::uint64_t>(attempt)));
        StreamPlan plan;
        const int kind = draw.between(0, 99);
        if (kind < 55) {
            plan.kind = StreamPlan::Kind::answer;
            const int when = draw.between(0, 9);
            plan.delay = when < 7 ? draw.ms(0ms, timeout_ / 2) : when < 9 ? draw.ms(timeout_ / 2, timeout_)
                                                                          : draw.ms(timeout_, timeout_ * 3 / 2);
            static constexpr int statuses[] = {400, 403, 404, 500, 503};
            if (draw.chance(0.15)) plan.status = statuses[draw.between(0, 4)];
            if (draw.chance(0.3)) {
                plan.pieces = draw.between(2, 20);
                if (draw.chance(0.5)) plan.betweenPieces = draw.ms(0ms, timeout_ / 20);
            }
            if (draw.chance(0.04)) plan.extra = 65536 + static_cast<std::size_t>(draw.between(0, 4000));
        } else if (kind < 65) {
            plan.kind = StreamPlan::Kind::silent;
        } else if (kind < 78) {
            plan.kind = kind < 73 ? StreamPlan::Kind::headersOnly : StreamPlan::Kind::informationalOnly;
            plan.delay = draw.ms(0ms, timeout_);
        } else {
            plan.kind = StreamPlan::Kind::reset;
            plan.delay = draw.ms(0ms, timeout_);
            static constexpr std::uint32_t others[] = {NGHTTP2_INTERNAL_ERROR, NGHTTP2_CANCEL, NGHTTP2_STREAM_CLOSED};
            if (draw.chance(0.3)) plan.resetCode = others[draw.between(0, 2)];
            if (cuts_) cut(plan, request, attempt);
        }
        return plan;
    }

private:
    // The reset that cuts a response: mostly NO_ERROR.
    static constexpr std::uint32_t cutCodes[] = {NGHTTP2_NO_ERROR, NGHTTP2_NO_ERROR, NGHTTP2_INTERNAL_ERROR,
                                                 NGHTTP2_CANCEL};

    // Some resets come after the response's headers, or part of its body, as from a
    // server or a proxy before it that gives up on a response it began. Drawn apart, so
    // that the other plans stay as they were.
    void cut(StreamPlan& plan, int request, int attempt) const {
        Draw draw(mixed(seed_, 3, static_cast<std::uint64_t>(request) * 16 + static_cast<std::uint64_t>(attempt)));
        if (!draw.chance(0.45)) return;
        plan.kind = StreamPlan::Kind::cut;
        plan.resetCode = cutCodes[draw.between(0, 3)];
        plan.pieces = draw.chance(0.5) ? 1 : draw.between(2, 6);
        if (draw.chance(0.5)) plan.betweenPieces = draw.ms(0ms, timeout_ / 4);
    }

    // Some connections cut every stream, which the client must leave for one that
    // answers. Drawn apart, as cut() is.
    void cutEveryStream(ConnectionPlan& plan, int index, double odd) const {
        Draw draw(mixed(seed_, 4, static_cast<std::uint64_t>(index)));
        if (draw.chance(0.15 * odd)) plan.cutsEveryStreamWith = cutCodes[draw.between(0, 3)];
    }

    std::uint64_t seed_;
    Ms timeout_;
    bool cuts_;
};

// ---- Running one ----

void runUntil(Time when) {
    const auto now = Clock::now();
    if (when > now) dispatch::runMainUntil([] { return false; }, when - now);
}

// Tasks the main loop runs within `length`.
std::size_t tasksWithin(Clock::duration length) {
    auto& loop = dispatch::DispatchQueue::main().context();
    loop.restart();
    std::size_t tasks = 0;
    for (const Time end = Clock::now() + length; Clock::now() < end;) tasks += loop.run_one_until(end);
    return tasks;
}

// The client's requests made as planned against the server, until they have all ended
// and a time-out's time after.
class Driver {
public:
    Driver(Script& script, const ClientPlan& plan) : plan_(plan), server_(script) {
        http::setResolveOverrides({std::string(serverName) + ":" + std::to_string(server_.port()) + ":127.0.0.1"});
        http::setCertificateAuthorityBundle(certificatePath());
        http::SessionConfiguration configuration;
        configuration.timeoutIntervalForResource = plan.timeout;
        session_ = std::make_unique<http::Session>(configuration);
        run_.timeout = plan.timeout;
        run_.requests.resize(plan.requests.size());
    }

    ScheduleRun run() {
        const Time start = Clock::now();
        tick(start + 5ms);
        for (std::size_t i = 0; i < plan_.requests.size(); ++i) {
            runUntil(start + plan_.requests[i].first);
            make(i);
        }
        const Time lastDeadline = run_.requests.empty() ? start : run_.requests.back().madeAfter + plan_.timeout;
        dispatch::runMainUntil([&] { return ended_ == plan_.requests.size() && deadlinesLeft_ == 0; },
                               lastDeadline - Clock::now() + 3s);
        ticking_ = false;
        ticker_.cancel();
        lookForWorkLeft();
        run_.seen = server_.seen();
        run_.idleMeansNoTask = std::ranges::none_of(run_.seen.connections, [](const auto& c) { return c.pingWithheld.has_value(); });
        run_.connectionsOpened = session_->connectionsOpened();
        run_.requestsStillHeld = static_cast<std::size_t>(std::ranges::count_if(made_, [](const auto& weak) { return !weak.expired(); }));
        session_.reset();
        dispatch::runMainFor(20ms);
        return std::move(run_);
    }

private:
    // How late the loop runs a timer, every few milliseconds while requests are made.
    void tick(Time due) {
        ticker_.expires_at(due);
        ticker_.async_wait([this, due](const std::error_code& error) {
            if (error || !ticking_) return;
            run_.loopLate.emplace_back(due, Clock::now() - due);
            tick(due + 5ms);
        });
    }

    void make(std::size_t i) {
        ClientRequest& client = run_.requests[i];
        client.body = plan_.requests[i].second;
        client.made = Clock::now();
        const std::string url = std::string("https://") + serverName + ":" + std::to_string(server_.port()) + "/q/" +
                                std::to_string(i);
        auto request = session_->upload(client.body, url, "POST", {{"content-type", "application/dns-message"}});
        client.madeAfter = Clock::now();
        made_.push_back(request);
        const Time due = client.madeAfter + plan_.timeout;
        auto& timer = *deadlines_.emplace_back(std::make_unique<asio::steady_timer>(loop_, due));
        ++deadlinesLeft_;
        timer.async_wait([this, &client](const std::error_code& error) {
            if (!error) client.deadlineRan = Clock::now();
            --deadlinesLeft_;
        });
        request->responseData([this, &client, &timer, due](const http::DataResponse& response) {
            const Time now = Clock::now();
            if (++client.completions > 1) return;
            client.ended = now;
            client.response = response;
            ++ended_;
            if (now < due) timer.cancel();
        });
    }

    // Connections still being set up finish first, and the client reads what the server
    // sent; then it should have nothing to do for a time-out's time.
    void lookForWorkLeft() {
        server_.quiesce();
        dispatch::runMainUntil([&] {
            const Seen seen = server_.seen();
            return session_->connectionsOpened() == seen.connections.size() &&
                   std::ranges::all_of(seen.connections, [](const auto& c) { return c.handshaken || c.closedByClient; });
        }, 2s);
        server_.ping();
        dispatch::runMainUntil([&] { return server_.pingsAcknowledged(); }, 2s);
        dispatch::drainMain();
        run_.tasksWhenIdle = tasksWithin(plan_.timeout + 50ms);
    }

    const ClientPlan& plan_;
    ScriptedH2Server server_;
    asio::io_context& loop_ = dispatch::DispatchQueue::main().context();
    std::unique_ptr<http::Session> session_;
    ScheduleRun run_;
    std::vector<std::weak_ptr<http::DataRequest>> made_;
    std::vector<std::unique_ptr<asio::steady_timer>> deadlines_;
    std::size_t ended_ = 0, deadlinesLeft_ = 0;
    asio::steady_timer ticker_{loop_};
    bool ticking_ = true;  // a wait that expired before the cancel still runs
};

ScheduleRun drive(Script& script, const ClientPlan& plan) { return Driver(script, plan).run(); }

std::optional<std::uint64_t> environmentNumber(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::strtoull(value, nullptr, 10);
}

// What both sides saw, as lines in time order.
class Trace {
public:
    void add(std::optional<Time> t, std::string what) {
        if (t) lines_.emplace_back(*t, std::move(what));
    }
    void addLateness(const std::vector<std::pair<Time, Clock::duration>>& lateness, const std::string& whose) {
        for (const auto& [due, late] : lateness)
            if (late > 5ms) add(due, whose + " " + std::to_string(std::chrono::duration_cast<Ms>(late).count()) + " ms late");
    }
    void addServer(const Seen& seen) {
        for (std::size_t c = 0; c < seen.connections.size(); ++c) {
            const auto& connection = seen.connections[c];
            const std::string name = "connection " + std::to_string(c) + " ";
            add(connection.accepted, name + "accepted");
            add(connection.handshaken, name + "handshaken");
            add(connection.goaway, name + "GOAWAY");
            add(connection.closedByServer, name + "closed by the server");
            add(connection.closedByClient, name + "closed by the client");
            add(connection.pingWithheld, name + "PING left unanswered");
            for (const auto& [t, limit] : connection.limits) add(t, name + "limit " + std::to_string(limit));
            for (const auto& t : connection.refusals) add(t, name + "refuses a stream");
        }
        for (const auto& a : seen.attempts) {
            const std::string name = "request " + std::to_string(a.request) + " (connection " +
                                     std::to_string(a.connection) + ", stream " + std::to_string(a.stream) + ") ";
            add(a.arrived, name + "arrives, plan " + std::to_string(static_cast<int>(a.plan.kind)) + " after " +
                               std::to_string(a.plan.delay.count()) + " ms");
            add(a.headersSent, name + "headers sent");
            add(a.answered, name + "answered");
            add(a.reset, name + "reset by the server");
            add(a.closed, name + "closed, code " + std::to_string(a.closeCode));
        }
    }
    std::string text(Time origin) {
        std::ranges::stable_sort(lines_, {}, &std::pair<Time, std::string>::first);
        std::string text;
        for (const auto& [t, what] : lines_)
            text += "\n    +" + std::to_string(std::chrono::duration_cast<Ms>(t - origin).count()) + " ms " + what;
        return text;
    }

private:
    std::vector<std::pair<Time, std::string>> lines_;
};

// What both sides saw, in time order, for a schedule replayed with BRIMVALE_H2_TRACE set.
std::string trace(const ScheduleRun& run) {
    Trace trace;
    for (std::size_t i = 0; i < run.requests.size(); ++i) {
        const auto& request = run.requests[i];
        trace.add(request.made, "client makes " + std::to_string(i));
        std::string outcome = "client ends " + std::to_string(i) + ": ";
        if (request.response)
            outcome += request.response->error ? request.response->error->localizedDescription + " " +
                                                     request.response->error->detail
                                               : "answered";
        trace.add(request.ended, outcome);
    }
    trace.addServer(run.seen);
    trace.addLateness(run.loopLate, "client's loop");
    trace.addLateness(run.seen.late, "server's thread");
    return trace.text(run.requests.empty() ? Time{} : run.requests.front().made);
}

// Every rule a schedule broke, with its seed to replay it.
::testing::AssertionResult keepsTheRules(std::uint64_t seed, bool cuts = true) {
    const ClientPlan plan = clientPlan(seed);
    RandomScript script(seed, plan.timeout, cuts);
    const ScheduleRun run = drive(script, plan);
    const auto broken = brokenRules(run);
    if (std::getenv("BRIMVALE_H2_TRACE")) std::cout << "seed " << seed << ":" << trace(run) << "\n";  // also when it passes
    if (broken.empty()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "seed " << seed << " (replay with BRIMVALE_H2_SEED=" << seed
                                                 << "), time-out " << plan.timeout.count() << " ms:";
    for (const auto& rule : broken) failure << "\n  " << rule;
    return failure << "\n  what both sides saw:" << trace(run);
}

// Heap in use, as the allocator counts it.
std::size_t heapInUse() { return ::mallinfo2().uordblks; }

class Http2Schedules : public ::testing::TestWithParam<int> {};
class Http2ScheduleFaults : public ::testing::TestWithParam<std::uint64_t> {};

// A script of fixed behaviour, for the cases named below.
struct FixedScript : Script {
    std::function<ConnectionPlan(int)> connections = [](int) { return ConnectionPlan{}; };
    std::function<StreamPlan(int request, int attempt)> streams;
    ConnectionPlan connection(int index) override { return connections(index); }
    StreamPlan stream(int request, int attempt) override { return streams(request, attempt); }
};

StreamPlan answerAfter(Ms delay) {
    StreamPlan plan;
    plan.delay = delay;
    return plan;
}

// The first connection allows `streamLimit` streams and sends GOAWAY when the
// `goawayAfterStreams`-th arrives (0: never); later ones serve freely. Every stream is
// answered `delay` after it came.
FixedScript firstConnectionLimited(std::uint32_t streamLimit, int goawayAfterStreams, Ms delay) {
    FixedScript script;
    script.connections = [=](int index) {
        ConnectionPlan plan;
        if (index == 0) {
            plan.streamLimit = streamLimit;
            plan.goawayAfterStreams = goawayAfterStreams;
        }
        return plan;
    };
    script.streams = [=](int, int) { return answerAfter(delay); };
    return script;
}

// Requests made at the times given.
ClientPlan madeAt(Ms timeout, std::initializer_list<Ms> times) {
    ClientPlan plan{timeout, {}};
    for (const Ms at : times) plan.requests.emplace_back(at, bytes("query"));
    return plan;
}

// `perSecond` requests a second for `length`, each with a body of its own.
ClientPlan steady(Ms timeout, Ms length, int perSecond) {
    ClientPlan plan{timeout, {}};
    for (Ms at{0}; at < length; at += Ms(1000 / perSecond))
        plan.requests.emplace_back(at, bytes("query " + std::to_string(plan.requests.size())));
    return plan;
}

::testing::AssertionResult keepsTheRules(const ScheduleRun& run) {
    const auto broken = brokenRules(run);
    if (broken.empty()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    for (const auto& rule : broken) failure << "\n  " << rule;
    return failure;
}

}  // namespace

// Schedules that once broke a rule, replayed as drawn then (no cut responses): a stream
// judged from when it was framed rather than when its request came (4), a refused
// stream sent again behind newer ones and timed out late (1), a time-out left armed on
// a connection with nothing in it (32), a GOAWAY while requests waited for a stream
// (119), a fresh connection retired by a request that had spent most of its time-out
// on another (185), a stream that expired before it was sent, the server having
// lowered its limit, held with its request for the connection's life (90, in about one
// run of three), and such a stream held back at a GOAWAY until the connection's last
// stream ended (202551, in about one run of four on a loaded machine: it needs the
// server's lower limit to come between a request's framing and its sending).
TEST_P(Http2ScheduleFaults, StayMended) { EXPECT_TRUE(keepsTheRules(GetParam(), false)); }
INSTANTIATE_TEST_SUITE_P(Seeds, Http2ScheduleFaults, ::testing::Values(1, 4, 32, 90, 119, 185, 202551));

TEST(Http2ScheduleCases, ServerServingOneStreamAtATimeKeepsItsConnection) {
    // Each stream answered 400 ms after it came, time-out 1.1 s. Once the connection is
    // up, three requests at once: the third waits 800 ms for a stream and times out,
    // 300 ms after the server's last answer. The connection stays for the next request.
    FixedScript script = firstConnectionLimited(1, 0, 400ms);
    const ScheduleRun run = drive(script, madeAt(1100ms, {0ms, 1000ms, 1000ms, 1000ms, 2300ms}));
    EXPECT_TRUE(keepsTheRules(run));
    constexpr std::size_t timesOut = 3;
    for (std::size_t i = 0; i < run.requests.size(); ++i)
        EXPECT_EQ(run.requests[i].response && run.requests[i].response->isSuccess(), i != timesOut) << i;
    EXPECT_EQ(run.seen.connections.size(), 1u);
}

TEST(Http2ScheduleCases, ServerSendingNoWholeAnswerIsLeftForAConnectionThatAnswers) {
    // The first connection sends each answer's status (or a 103) and never its body, or
    // cuts it with RST_STREAM(NO_ERROR) after its headers or part of its body, and
    // acknowledges PINGs; the next ones answer. 20 queries a second, time-out 1 s.
    FixedScript script;
    std::atomic<int> connections{0};
    script.connections = [&](int index) {
        connections = index + 1;
        return ConnectionPlan{};
    };
    script.streams = [&](int request, int) {
        StreamPlan plan = answerAfter(5ms);
        if (connections > 1) return plan;
        static constexpr StreamPlan::Kind kinds[] = {StreamPlan::Kind::headersOnly, StreamPlan::Kind::informationalOnly,
                                                     StreamPlan::Kind::cut, StreamPlan::Kind::cut};
        plan.kind = kinds[request % 4];
        plan.pieces = request % 4 == 3 ? 3 : 1;
        plan.resetCode = NGHTTP2_NO_ERROR;
        return plan;
    };
    const ScheduleRun run = drive(script, steady(1000ms, 6000ms, 20));
    EXPECT_TRUE(keepsTheRules(run));
    EXPECT_LE(run.seen.connections.size(), 4u);
    // Of the queries of the last half, at least 90 % are answered.
    const auto half = run.requests.begin() + static_cast<std::ptrdiff_t>(run.requests.size() / 2);
    const auto answered = std::count_if(half, run.requests.end(), [](const ClientRequest& request) {
        return request.response && request.response->isSuccess();
    });
    EXPECT_GE(answered * 10, (run.requests.end() - half) * 9);
}

TEST(Http2ScheduleCases, AnswerThatItsHeadersEndIsWhole) {
    // Every answer is its status alone, its HEADERS frame ending the stream: an empty 200
    // and, every other one, a 500 with no body. Each is whole, and the connection stays.
    FixedScript script;
    script.streams = [](int request, int) {
        StreamPlan plan = answerAfter(5ms);
        plan.bodyless = true;
        plan.status = request % 2 ? 500 : 200;
        return plan;
    };
    const ScheduleRun run = drive(script, steady(1000ms, 1000ms, 20));
    EXPECT_TRUE(keepsTheRules(run));
    for (std::size_t i = 0; i < run.requests.size(); ++i)
        EXPECT_TRUE(run.requests[i].response && !run.requests[i].response->error) << i;
    EXPECT_EQ(run.seen.connections.size(), 1u);
}

TEST(Http2ScheduleCases, StreamRefusedAndSentAgainTimesOutAtItsOwnDeadline) {
    // Every other stream is refused 500 ms after it came and sent again, while newer
    // streams wait 750 ms for their answers; time-out 1 s, 26 queries a second.
    FixedScript script;
    script.streams = [](int request, int attempt) {
        StreamPlan plan = answerAfter(750ms);
        if (request % 2 == 0) {
            plan.kind = attempt == 0 ? StreamPlan::Kind::reset : StreamPlan::Kind::silent;
            plan.delay = 500ms;
        }
        return plan;
    };
    EXPECT_TRUE(keepsTheRules(drive(script, steady(1000ms, 3000ms, 26))));
}

TEST(Http2ScheduleCases, RequestsWaitingForAStreamAtAGoawayGoToTheNextConnection) {
    // The first connection allows one stream and sends GOAWAY when its second arrives:
    // of the four requests made together, three are waiting for that stream then.
    FixedScript script = firstConnectionLimited(1, 2, 100ms);
    const ScheduleRun run = drive(script, madeAt(1000ms, {0ms, 500ms, 500ms, 500ms, 500ms}));
    EXPECT_TRUE(keepsTheRules(run));
    for (std::size_t i = 0; i < run.requests.size(); ++i)
        EXPECT_TRUE(run.requests[i].response && run.requests[i].response->isSuccess()) << i;
    EXPECT_EQ(run.seen.connections.size(), 2u);
}

// Blocks of schedules, so that ctest runs them side by side.
TEST_P(Http2Schedules, KeepTheConnectionsRules) {
    if (const auto seed = environmentNumber("BRIMVALE_H2_SEED")) {
        if (GetParam() != 0) GTEST_SKIP() << "replaying seed " << *seed << " in block 0";
        EXPECT_TRUE(keepsTheRules(*seed));
        return;
    }
    const std::uint64_t count = environmentNumber("BRIMVALE_H2_SCHEDULES").value_or(20);
    const std::uint64_t first = environmentNumber("BRIMVALE_H2_FIRST_SEED").value_or(1) + GetParam() * count;
    std::size_t heapAfterFirst = 0;
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        EXPECT_TRUE(keepsTheRules(seed));
        if (seed == first) heapAfterFirst = heapInUse();
    }
    // What a schedule holds is given back: the heap does not grow from one to the next.
    if (memoryFiguresTell) {
        EXPECT_LT(heapInUse(), heapAfterFirst + 256 * 1024);
    }
}
INSTANTIATE_TEST_SUITE_P(Blocks, Http2Schedules, ::testing::Range(0, 12));
