// The HTTP/2 client against a server that misbehaves on purpose: answers beyond their
// bounds end only their own stream, refused streams go again once, and a failing server
// sees a few connections, not a flood. The rules under any mix of such behaviour are
// held by the schedule check (Http2ScheduleNetnsTest.cpp).

#include "http/Http2Connection.h"
#include "http/HttpTestSupport.h"

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using Code = http::Error::Code;

namespace {

const std::string h2Server =
    (std::filesystem::path(__FILE__).parent_path() / "../../integration/servers/h2_server.py").string();
const std::string origin = "https://doh.test:8443";

// The test server in `mode`; the log it keeps is read by count().
struct H2Server : TlsServer {
    explicit H2Server(const std::string& mode, const std::string& options = "")
        : TlsServer("doh.test", 8443, "/usr/bin/python3 " + h2Server + " --port 8443 --cert cert.pem --key key.pem "
                                      "--log log --mode " + mode + " " + options) {}
    // Lines of the server's log that are exactly `line`: "connection", "stream /path".
    std::size_t count(const std::string& line) const { return countLines(path("log"), line); }
};

// A DNS query as the engine sends it.
std::shared_ptr<http::DataRequest> query(http::Session& session, const std::string& body = "query") {
    return session.upload(bytes(body), origin + "/dns-query", "POST");
}

::testing::AssertionResult answered(const std::optional<http::DataResponse>& result) {
    if (!result) return ::testing::AssertionFailure() << "no response in time";
    if (result->error)
        return ::testing::AssertionFailure() << result->error->localizedDescription << " " << result->error->detail;
    return ::testing::AssertionSuccess();
}

// Queries sent at once, each with its number, and their responses.
std::vector<std::optional<http::DataResponse>> queriesAtOnce(http::Session& session, int count) {
    std::vector<std::shared_ptr<http::DataRequest>> requests;
    for (int i = 0; i < count; ++i) requests.push_back(query(session, "query " + std::to_string(i)));
    std::vector<std::optional<http::DataResponse>> results;
    for (const auto& request : requests) results.push_back(await(request));
    return results;
}

// Queries made one after another for `length`, `perTick` every `tick`; runs until all
// have ended and gives their responses.
std::vector<http::DataResponse> steadyQueries(http::Session& session, std::chrono::milliseconds length,
                                              std::chrono::milliseconds tick, int perTick = 1) {
    return steadyRequests([&] { return query(session); }, length, tick, perTick);
}

// TLS that asks to write during a read every so many reads, as it does when the server
// asks for a new handshake while the socket is full, and a write that fails, as when the
// server reset the connection: the real SSL_read and SSL_write, wrapped for the tests of
// this program (which run one at a time, each in a process of its own).
std::atomic<int> wantWriteEveryReads{0};
std::atomic<bool> failNextWrite{false};
thread_local int errorTold = 0;  // what SSL_get_error says next, when not 0

// Each test starts the test server in the mode it needs, and a session.
class Http2Test : public ::testing::Test {
protected:
    // The session's requests time out after `timeout`. Both exist afterwards, the server
    // started or not.
    void start(const std::string& mode, std::chrono::milliseconds timeout, const std::string& options = "") {
        http::SessionConfiguration configuration;
        configuration.timeoutIntervalForResource = timeout;
        session_.emplace(configuration);
        server_.emplace(mode, options);
        ASSERT_TRUE(server_->started());
    }
    H2Server& server() { return *server_; }
    http::Session& session() { return *session_; }

private:
    std::optional<H2Server> server_;
    std::optional<http::Session> session_;  // goes first
};

class Http2Recovery : public Http2Test {};
class Http2Storms : public Http2Test {};

}  // namespace

extern "C" int SSL_read(SSL* ssl, void* buffer, int size) {
    static const auto real = reinterpret_cast<int (*)(SSL*, void*, int)>(dlsym(RTLD_NEXT, "SSL_read"));
    static std::atomic<int> reads{0};
    const int every = wantWriteEveryReads;
    errorTold = every > 0 && ++reads % every == 0 ? SSL_ERROR_WANT_WRITE : 0;
    return errorTold ? -1 : real(ssl, buffer, size);
}

extern "C" int SSL_write(SSL* ssl, const void* buffer, int size) {
    static const auto real = reinterpret_cast<int (*)(SSL*, const void*, int)>(dlsym(RTLD_NEXT, "SSL_write"));
    errorTold = failNextWrite.exchange(false) ? SSL_ERROR_SSL : 0;
    return errorTold ? -1 : real(ssl, buffer, size);
}

extern "C" int SSL_get_error(const SSL* ssl, int result) {
    static const auto real = reinterpret_cast<int (*)(const SSL*, int)>(dlsym(RTLD_NEXT, "SSL_get_error"));
    const int told = std::exchange(errorTold, 0);
    return told ? told : real(ssl, result);
}

TEST_F(Http2Recovery, AnswerBeyondItsBoundsFailsItsStreamOnlyAndTheConnectionGoesOn) {
    start("answer", 5s);
    const std::vector<std::string> beyond = {"/body/endless", "/body/65536", "/announce/65536", "/headers/40000"};
    std::vector<std::shared_ptr<http::DataRequest>> requests;
    for (const auto& path : beyond) requests.push_back(session().request(origin + path));
    auto meanwhile = query(session());
    for (std::size_t i = 0; i < beyond.size(); ++i) {
        auto result = await(requests[i]);
        ASSERT_TRUE(result && result->error) << beyond[i];
        EXPECT_EQ(result->error->code, Code::dataLengthExceedsMaximum) << beyond[i];
        ASSERT_TRUE(result->response) << beyond[i];
        EXPECT_EQ(result->response->statusCode, 200);
        EXPECT_FALSE(result->data) << beyond[i];
    }
    for (const auto& request : {meanwhile, query(session(), "again")}) {
        auto result = await(request);
        ASSERT_TRUE(answered(result));
        EXPECT_EQ(result->data->size(), 5u);
    }
    // The largest DNS message still arrives whole.
    auto largest = await(session().request(origin + "/body/65535"));
    ASSERT_TRUE(answered(largest));
    EXPECT_EQ(largest->data->size(), 65535u);
    EXPECT_EQ(session().connectionsOpened(), 1u);
    EXPECT_EQ(server().count("connection"), 1u);
}

TEST_F(Http2Recovery, RefusedStreamGoesAgainOnceNotInALoop) {
    start("answer", 2s);
    ASSERT_TRUE(answered(await(session().request(origin + "/refuse-once"))));
    auto always = await(session().request(origin + "/refuse"));
    ASSERT_TRUE(always && always->error);
    EXPECT_EQ(always->error->code, Code::networkConnectionLost);
    EXPECT_EQ(server().count("stream /refuse-once"), 2u);
    EXPECT_EQ(server().count("stream /refuse"), 2u);
    EXPECT_EQ(server().count("connection"), 1u);
}

TEST_F(Http2Recovery, ServerClosingMidStreamFailsTheStreamAndTheNextRequestGetsANewConnection) {
    start("answer", 3s);
    auto cut = await(session().request(origin + "/close"));
    ASSERT_TRUE(cut && cut->error);
    EXPECT_EQ(cut->error->code, Code::networkConnectionLost);
    ASSERT_TRUE(cut->response);
    EXPECT_EQ(cut->response->statusCode, 200);
    ASSERT_TRUE(answered(await(query(session()))));
    EXPECT_EQ(server().count("connection"), 2u);
}

TEST_F(Http2Recovery, StreamIdentifiersRunningOutMoveTheRequestsToANewConnection) {
    start("answer", 3s);
    // Room for three streams only.
    http::detail::setFirstStreamIdentifier(0x7ffffffb);
    auto first = await(query(session()));
    http::detail::setFirstStreamIdentifier(1);
    ASSERT_TRUE(answered(first));
    for (const auto& result : queriesAtOnce(session(), 4)) ASSERT_TRUE(answered(result));
    EXPECT_EQ(server().count("connection"), 2u);
}

TEST_F(Http2Recovery, TlsAskingToWriteDuringAReadIsWaitedFor) {
    start("answer", 5s);
    wantWriteEveryReads = 3;
    const auto results = queriesAtOnce(session(), 200);
    wantWriteEveryReads = 0;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(answered(results[i]));
        EXPECT_EQ(std::string(results[i]->data->begin(), results[i]->data->end()), "query " + std::to_string(i));
    }
    EXPECT_EQ(server().count("connection"), 1u);
}

TEST_F(Http2Recovery, StreamClosedAsItsBatchIsFramedEndsWhenThatBatchCannotBeWritten) {
    // nghttp2 refuses a request whose header block is beyond what it sends (64 KiB) as
    // it frames it, and closes its stream; the write of that batch, which carries the
    // other request, fails. Both requests end, before their time-out, and the next one
    // gets a new connection.
    start("answer", 3s);
    ASSERT_TRUE(answered(await(query(session()))));
    auto oversized =
        session().upload(bytes("query"), origin + "/dns-query", "POST", {{"x-pad", std::string(70000, 'a')}});
    auto other = query(session());
    failNextWrite = true;
    const auto oversizedResult = await(oversized, 5s);
    ASSERT_TRUE(oversizedResult && oversizedResult->error);
    EXPECT_EQ(oversizedResult->error->code, Code::networkConnectionLost);
    const auto otherResult = await(other, 2s);
    ASSERT_TRUE(otherResult && otherResult->error);
    EXPECT_EQ(otherResult->error->code, Code::networkConnectionLost);
    ASSERT_TRUE(answered(await(query(session()))));
    EXPECT_EQ(server().count("connection"), 2u);
}

TEST_F(Http2Storms, ServerEndingEveryConnectionWithGoawaySeesFewConnections) {
    start("goaway", 500ms);
    for (const auto& response : steadyQueries(session(), 2500ms, 10ms)) {
        ASSERT_TRUE(response.error);
        EXPECT_TRUE(response.error->code == Code::networkConnectionLost || response.error->code == Code::timedOut)
            << response.error->localizedDescription;
    }
    EXPECT_LE(server().count("connection"), 12u);
}

TEST_F(Http2Storms, ServerThatNeverStartsTlsSeesFewConnections) {
    start("no-tls", 300ms);
    // 2,000 queries a second.
    for (const auto& response : steadyQueries(session(), 2500ms, 5ms, 10)) {
        ASSERT_TRUE(response.error);
        EXPECT_EQ(response.error->code, Code::timedOut);
    }
    EXPECT_LE(server().count("connection"), 12u);
}

TEST_F(Http2Storms, QueriesAreAnsweredSoonAfterTheServerIsGoodAgain) {
    // The first four connections end with GOAWAY; waits of 50, 100, 200 and 400 ms follow.
    start("goaway", 1s, "--bad 4");
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> firstAnswer;
    std::size_t sent = 0, ended = 0, sentAfterThat = 0, answeredAfterThat = 0;
    while (std::chrono::steady_clock::now() < start + 2500ms) {
        const bool after = firstAnswer.has_value();
        ++sent;
        sentAfterThat += after;
        query(session())->responseData([&, after](const http::DataResponse& r) {
            ++ended;
            if (r.isSuccess() && !firstAnswer) firstAnswer = std::chrono::steady_clock::now();
            answeredAfterThat += after && r.isSuccess();
        });
        dispatch::runMainFor(50ms);
    }
    ASSERT_TRUE(dispatch::runMainUntil([&] { return ended == sent; }, 3s));
    ASSERT_TRUE(firstAnswer);
    EXPECT_LT(*firstAnswer - start, 1750ms);
    EXPECT_EQ(answeredAfterThat, sentAfterThat);
    EXPECT_EQ(server().count("connection"), 5u);
}

// A connection error the client finds (one test per mode: the TLS context of a process
// keeps the first certificate it trusted at a path).
class Http2ConnectionError : public Http2Test, public ::testing::WithParamInterface<const char*> {};

TEST_P(Http2ConnectionError, ClosesTheConnectionAndTheNextQueryGetsANewOne) {
    start(GetParam(), 3s, "--bad 1");
    auto first = await(query(session()));
    ASSERT_TRUE(first && first->error);
    EXPECT_EQ(first->error->code, Code::networkConnectionLost) << first->error->detail;
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(answered(await(query(session()))));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
    EXPECT_EQ(server().count("connection"), 2u);
}
INSTANTIATE_TEST_SUITE_P(Frames, Http2ConnectionError, ::testing::Values("push-promise", "window-overflow"));

TEST_F(Http2Recovery, ConnectionThatFallsSilentIsLeftAfterAFewTimeOuts) {
    start("fall-silent", 1s, "--bad 1");
    ASSERT_TRUE(answered(await(query(session()))));
    // A query every 100 ms: the first three after the silence time out, then a new
    // connection answers the rest.
    const auto responses = steadyQueries(session(), 2500ms, 100ms);
    std::size_t timedOut = 0;
    for (const auto& response : responses) timedOut += response.error && response.error->code == Code::timedOut;
    EXPECT_LE(timedOut, 12u);
    ASSERT_FALSE(responses.empty());
    EXPECT_TRUE(responses.back().isSuccess());
    EXPECT_EQ(server().count("connection"), 2u);
}

// A first connection that answers no stream wholly, while it acknowledges PING and
// SETTINGS: it holds every stream (`hung`), or cuts each after its headers and part of
// its body (`cut`), and is left for a new one. At a query a second, time-out 2 s, those
// sent from the given second on are answered: a hung connection is left after a stream
// has waited its whole time-out, one that cuts after two streams a second apart.
namespace {
struct NoWholeAnswer {
    const char* mode;
    std::size_t answeredFrom;
};
void PrintTo(const NoWholeAnswer& param, std::ostream* out) { *out << param.mode; }
class Http2NoWholeAnswer : public Http2Test, public ::testing::WithParamInterface<NoWholeAnswer> {};
}  // namespace

TEST_P(Http2NoWholeAnswer, ConnectionIsLeftForANewOneThatAnswers) {
    start(GetParam().mode, 2s, "--bad 1");
    std::vector<std::optional<http::DataResponse>> responses(8);
    for (std::size_t i = 0; i < responses.size(); ++i) {
        query(session())->responseData([&responses, i](const http::DataResponse& response) { responses[i] = response; });
        dispatch::runMainFor(1s);
    }
    dispatch::runMainUntil([&] { return std::ranges::all_of(responses, [](const auto& r) { return r.has_value(); }); }, 5s);
    for (std::size_t i = GetParam().answeredFrom; i < responses.size(); ++i)
        EXPECT_TRUE(responses[i] && responses[i]->isSuccess()) << i;
    EXPECT_EQ(server().count("connection"), 2u);
}
INSTANTIATE_TEST_SUITE_P(Modes, Http2NoWholeAnswer,
                         ::testing::Values(NoWholeAnswer{"hung", 5}, NoWholeAnswer{"cut", 2}),
                         [](const auto& info) { return std::string(info.param.mode); });

// A request to a path of the server's that answers `delay` after it came.
std::shared_ptr<http::DataRequest> delayed(http::Session& session, std::chrono::milliseconds delay) {
    return session.upload(bytes("query"), origin + "/delay/" + std::to_string(delay.count()), "POST");
}

TEST_F(Http2Recovery, RequestMadeWhileTimedOutOnesEndDelaysNoOtherTimeOut) {
    // A timed-out request's handler makes a new one on the same connection, whose
    // deadline is later than that of the request sent between them.
    start("answer", 3s);
    std::optional<http::DataResponse> followUp;
    delayed(session(), 10000ms)->responseData([&](const http::DataResponse&) {
        delayed(session(), 10000ms)->responseData([&](const http::DataResponse& r) { followUp = r; });
    });
    dispatch::runMainFor(100ms);
    auto answeredMeanwhile = delayed(session(), 300ms);  // keeps the connection serving
    dispatch::runMainFor(900ms);
    const auto sent = std::chrono::steady_clock::now();
    auto between = await(delayed(session(), 10000ms), 10s);
    const auto waited = std::chrono::steady_clock::now() - sent;
    ASSERT_TRUE(between && between->error);
    EXPECT_EQ(between->error->code, Code::timedOut);
    EXPECT_LT(waited, 4s) << "timed out at the later request's deadline";
    EXPECT_TRUE(answered(await(answeredMeanwhile)));
    dispatch::runMainUntil([&] { return followUp.has_value(); }, 10s);
}

namespace {
// Connections of this network namespace established to the test server's port, as the
// client's end sees them.
std::size_t establishedToServer() {
    std::ifstream table("/proc/net/tcp");
    table.ignore(1 << 10, '\n');  // the heading
    std::size_t count = 0;
    for (std::string slot, local, remote, state; table >> slot >> local >> remote >> state; table.ignore(1 << 10, '\n'))
        count += remote.ends_with(":20FB") && state == "01";  // port 8443, ESTABLISHED
    return count;
}
}  // namespace

TEST_F(Http2Recovery, RetiredConnectionWhoseWritesStayBlockedClosesOnceNoRequestIsInIt) {
    // The server answers the first query, then reads nothing more: queries with large
    // headers fill the socket until its writes block. They time out, the connection is
    // left for a new one, and the resets of its streams can never be written.
    start("fall-silent", 1s, "--bad 1");
    ASSERT_TRUE(answered(await(query(session()))));
    const http::HTTPHeaders large{{"x-pad", std::string(60000, '~')}};
    std::vector<std::shared_ptr<http::DataRequest>> requests;
    for (int i = 0; i < 100; ++i)
        requests.push_back(session().upload(bytes("query"), origin + "/dns-query", "POST", large));
    for (const auto& request : requests) {
        const auto result = await(request, 3s);
        ASSERT_TRUE(result && result->error);
        EXPECT_EQ(result->error->code, Code::timedOut);
    }
    ASSERT_TRUE(answered(await(query(session()))));
    dispatch::runMainFor(200ms);
    EXPECT_EQ(server().count("connection"), 2u);
    EXPECT_EQ(establishedToServer(), 1u) << "the left connection is still open";
}

TEST_F(Http2Recovery, QueryAfterAQuietSpellAsksForAPingAndAnUnansweredOneEndsTheConnection) {
    start("fall-silent", 6s, "--bad 1");
    ASSERT_TRUE(answered(await(query(session()))));
    dispatch::runMainFor(1200ms);
    const auto sent = std::chrono::steady_clock::now();
    auto unanswered = await(query(session()));
    ASSERT_TRUE(unanswered && unanswered->error);
    EXPECT_EQ(unanswered->error->code, Code::networkConnectionLost);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 3s);
    ASSERT_TRUE(answered(await(query(session()))));
    EXPECT_EQ(server().count("connection"), 2u);
}

TEST_F(Http2Recovery, AnyCompleteAnswerEndsTheWaitsBetweenConnections) {
    // Each connection answers one request with 403 and closes: the next connects at once.
    start("answer-close", 2s, "--status 403");
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < 8; ++i) {
        auto result = await(query(session()));
        ASSERT_TRUE(result && result->response) << i;
        EXPECT_EQ(result->response->statusCode, 403) << i;
    }
    // Waits of 50 ms doubling would make these take more than 6 s.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1500ms);
}

namespace {
// Resident size once the allocator has given back what it holds free.
std::size_t residentBytes() {
    ::malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}
}  // namespace

TEST_F(Http2Storms, RequestsWaitingForAStreamTimeOutAndLeaveNothingBehind) {
    start("no-streams", 300ms);
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(await(query(session())));  // the connection is open, its settings known
    const std::size_t before = residentBytes();
    for (int round = 0; round < 3; ++round) {
        const auto results = queriesAtOnce(session(), 8000);
        for (const auto& result : results) {
            ASSERT_TRUE(result && result->error);
            EXPECT_EQ(result->error->code, Code::timedOut) << result->error->detail;
        }
        if (memoryFiguresTell) {
            EXPECT_LT(residentBytes(), before + 10 * 1024 * 1024) << "round " << round;
        }
    }
    // The streams a new connection frames before the server's settings arrive are
    // never answered, and it is left for another once one has waited a whole time-out.
    EXPECT_LE(server().count("connection"), 1 + (std::chrono::steady_clock::now() - began) / 300ms);
}
