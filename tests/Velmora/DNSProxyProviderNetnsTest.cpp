// Provider behaviour from configuration intake to the answers written back. Runs in
// a network namespace of its own: the passthrough road opens real sockets.

#include "EngineTestSupport.h"

#include "../platform/foundation/FileReplacementCounter.h"
#include "../platform/log/FailuresCounted.h"
#include "foundation/ProcessInfo.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

using namespace enginetest;

namespace {

// Gives "(absent)" when the header is missing, so a comparison with "" passes only for a header
// that is present with an empty value.
std::string headerValue(const http::HTTPHeaders& headers, std::string_view name) {
    const std::string* value = headers.find(name);
    return value ? *value : "(absent)";
}

std::shared_ptr<FakeUDPFlow> udpFlow(const std::string& name, std::optional<ne::EndpointList> endpoints =
                                                                  ne::EndpointList{ne::HostEndpoint::make("127.0.0.1", "5353")}) {
    return std::make_shared<FakeUDPFlow>(std::vector<ne::Datagram>{makeQuery(name)}, std::move(endpoints));
}

// Runs the main queue until every flow has at least `each` datagrams written, or 5 s pass. It
// returns false on timeout, so asserting on it stops a test before it reads writes that are
// incomplete.
bool waitForAnswers(const std::vector<std::shared_ptr<FakeUDPFlow>>& flows, std::size_t each = 1) {
    return dispatch::runMainUntil(
        [&] {
            for (const auto& flow : flows)
                if (flow->written().size() < each) return false;
            return true;
        },
        5s);
}

using ProviderIntake = ProviderTest;
using ProviderAdmission = ProviderTest;
using ProviderRoad = ProviderTest;
using ProviderVerdict = ProviderTest;

}  // namespace

// An empty user name is replaced, a region absent from the configuration is removed from the
// store, and the bypass list is split on commas without trimming.
TEST_F(ProviderIntake, StartWritesTheStoreAndReadsItBack) {
    provider_->defaults().set("region", "old-region");
    auto configuration = fullConfiguration();
    // An empty user name becomes "user@ios" in both the store and the provider.
    configuration["userName"] = "";
    // Leaving the key out removes the "old-region" value written to the store above.
    configuration.erase("region");
    // Split on commas with no trimming: three entries, the second keeping its leading space and
    // the trailing comma leaving an empty third.
    configuration["bypassDomains"] = "a.com, b.com,";
    // `start` returns an error value, which is empty when the start succeeds.
    EXPECT_FALSE(start(configuration));

    auto& store = provider_->defaults();
    EXPECT_EQ(store.string("userName"), "user@ios");
    EXPECT_EQ(provider_->userName(), "user@ios");
    EXPECT_FALSE(store.object("region"));
    EXPECT_FALSE(provider_->region());
    EXPECT_EQ(store.string("deviceName"), "Brimvale");
    EXPECT_EQ(provider_->serverAddress(), "dns.brimvale.example");
    EXPECT_EQ(provider_->macAddress(), "aa:bb:cc:dd:ee:ff");
    EXPECT_EQ(provider_->deviceId(), "dev-1");
    EXPECT_EQ(provider_->bypassDomainsArray(), (std::vector<std::string>{"a.com", " b.com", ""}));
    EXPECT_EQ(provider_->cookie(), "");
    EXPECT_TRUE(log_.contains("Parsed bypass domains: [\"a.com\", \" b.com\", \"\"]"));
    // With no region the header is still sent, with an empty value rather than left out.
    EXPECT_EQ(headerValue(provider_->requestHeaders(1), "X-Brimvale-ApiRegion"), "");

    // An empty list on the next start leaves the old one in place but inert.
    provider_->setCookie("c1");
    // A successful start sets the cookie back to "", dropping the "c1" set above.
    configuration["bypassDomains"] = "";
    start(configuration);
    EXPECT_EQ(provider_->cookie(), "");
    EXPECT_EQ(provider_->bypassDomainsArray().size(), 3u);
    // "a.com" is still listed but no longer matches.
    EXPECT_FALSE(provider_->matchesBypassDomain(makeQuery("a.com")));
}

// Counts the replacements of the store file in its directory, so one start must write the store
// exactly once.
TEST_F(ProviderIntake, OneWriteAndAStoreThatRefusesItChangesNothingTheProviderRunsWith) {
    const std::filesystem::path storeFile = provider_->defaults().path();
    FileReplacementCounter writes(storeFile.parent_path());
    start(fullConfiguration());
    EXPECT_EQ(writes.count(storeFile.filename()), 1) << "all seven keys in one write";
    EXPECT_FALSE(log_.contains("Failed to write"));

    // A corrupt store refuses the next start's write and is kept as it is.
    std::ofstream(storeFile) << "not a property list";
    auto next = fullConfiguration();
    next["serverAddress"] = "dns2.brimvale.example";
    next["bypassDomains"] = "bypass.example";
    // The failed store write does not make the start fail.
    EXPECT_FALSE(start(next));
    auto records = log_.records();
    // The first error-level record is the store failure, with the store path and the parse
    // complaint in its text.
    auto failure = std::find_if(records.begin(), records.end(),
                                [](const auto& record) { return record.level == oslog::Level::error; });
    ASSERT_NE(failure, records.end());
    EXPECT_EQ(failure->category, "extconfig");
    EXPECT_EQ(failure->message, "Failed to write the configuration to the settings store: " + storeFile.string() +
                                    ": not a property list");
    std::ifstream kept(storeFile);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a property list");
    // The provider runs with the new values even though the store kept its old contents.
    EXPECT_EQ(provider_->serverAddress(), "dns2.brimvale.example");
    EXPECT_EQ(provider_->userName(), "alice");
    EXPECT_EQ(provider_->bypassDomainsArray(), std::vector<std::string>{"bypass.example"});
}

// Values that could break a header, a URL or a log line are refused by the key's name for the uses
// that need them, while the store keeps what it was given.
TEST_F(ProviderIntake, UnsafeValuesAreRefusedByNameForTheirUsesAndKeptInTheStore) {
    using namespace std::string_literals;
    auto configuration = fullConfiguration();
    // The `s` suffix keeps the embedded NUL inside the string instead of ending it at "al".
    configuration["userName"] = "al\0ice"s;
    // The CR LF is followed by text shaped like a log line.
    configuration["macAddress"] = "aa\r\n2030-01-01 00:00:00.000 [1] <Info> forged";
    configuration["region"] = "evil.test/";
    configuration["serverAddress"] = "evil.test/x?";
    configuration["deviceId"] = "../../../../etc/passwd";  // encoded where it is used
    configuration["bypassDomains"] = "a.com\n";            // goes in no header and no URL
    EXPECT_FALSE(start(configuration));

    // Each of the four keys is named in its own refusal line.
    for (const char* key : {"userName", "macAddress", "region", "serverAddress"})
        EXPECT_TRUE(log_.contains("Refused the configuration's \""s + key + "\": ")) << key;
    EXPECT_TRUE(log_.contains("Refused the configuration's \"region\": it cannot name the report host"));
    EXPECT_FALSE(log_.contains("\"deviceId\""));
    EXPECT_FALSE(log_.contains("\"bypassDomains\""));
    // A refused user name falls back to "user@ios", as an empty one does.
    EXPECT_EQ(provider_->userName(), "user@ios");
    EXPECT_FALSE(provider_->macAddress());
    EXPECT_FALSE(provider_->serverAddress());
    // The region is refused only as the report host and is kept for its other uses.
    EXPECT_EQ(provider_->region(), "evil.test/");
    EXPECT_EQ(provider_->deviceId(), "../../../../etc/passwd");
    EXPECT_EQ(provider_->bypassDomainsArray(), std::vector<std::string>{"a.com\n"});
    // Without a server address and a MAC address there is nothing to forward with.
    EXPECT_FALSE(provider_->hasForwardingConfiguration());
    auto& store = provider_->defaults();
    // The loop leaves out userName; the other five keys hold the raw values they were given.
    for (const char* key : {"macAddress", "region", "serverAddress", "deviceId", "bypassDomains"})
        EXPECT_EQ(store.string(key), configuration[key]) << key;
}

// A start with no options fails, logs that it could not unwrap them, and leaves the earlier
// configuration and cookie as they were.
TEST_F(ProviderIntake, StartWithoutOptionsFailsAndKeepsTheConfiguration) {
    start(fullConfiguration());
    provider_->setCookie("kept");
    auto error = start(std::nullopt);
    ASSERT_TRUE(error);
    EXPECT_TRUE(log_.contains("Issues unwrapping proxy configuration options"));
    EXPECT_EQ(provider_->serverAddress(), "dns.brimvale.example");
    EXPECT_EQ(provider_->cookie(), "kept");
}

TEST_F(ProviderAdmission, DeclinesResolverDiscoveryFromVersion14_2AndTcp) {
    // A resolver-discovery flow from mDNSResponder is declined and never opened.
    auto discovery = std::make_shared<FakeUDPFlow>(std::vector<ne::Datagram>{}, ne::EndpointList{},
                                                   "com.apple.mDNSResponder", "_dns.resolver.arpa.");
    EXPECT_FALSE(provider_->handleNewFlow(discovery));
    EXPECT_EQ(discovery->opens, 0);
    EXPECT_TRUE(log_.contains("New flow requires termination, originating process: com.apple.mDNSResponder, "
                              "remoteHost: _dns.resolver.arpa."));

    // The host test is case-sensitive, so the uppercase spelling is accepted and opened.
    auto otherHost = std::make_shared<FakeUDPFlow>(std::vector<ne::Datagram>{}, ne::EndpointList{},
                                                   "com.apple.mDNSResponder", "_DNS.resolver.arpa.");
    EXPECT_TRUE(provider_->handleNewFlow(otherHost));
    EXPECT_EQ(otherHost->opens, 1);

    // Below 14.2 the same discovery flow is accepted; the version is then set back to 17.0.0 for
    // the rest of the test.
    foundation::setOperatingSystemVersion({14, 1, 0});
    EXPECT_TRUE(provider_->handleNewFlow(discovery));
    foundation::setOperatingSystemVersion({17, 0, 0});

    // TCP flows are declined unopened and logged as not implemented.
    auto tcp = std::make_shared<FakeTCPFlow>();
    EXPECT_FALSE(provider_->handleNewFlow(tcp));
    EXPECT_EQ(tcp->opens, 0);
    EXPECT_TRUE(log_.contains("TCP DNS not implemented yet"));

    // A flow whose open fails is still claimed (true), but nothing is read from it.
    auto failing = udpFlow("example.com");
    failing->openError = ne::FlowError{1, "open refused"};
    EXPECT_TRUE(provider_->handleNewFlow(failing));
    EXPECT_EQ(failing->reads, 0);
}

// The server sends two answers to each query. Only the flow's first datagram is sent; both answers
// to it are written back in order, and "two.test" never reaches the server.
TEST_F(ProviderRoad, PassthroughWritesEveryAnswerAndOnlyTheFirstDatagramIsAsked) {
    UdpAnswerServer server(53, 2);
    ASSERT_TRUE(server.bound());
    auto flow = std::make_shared<FakeUDPFlow>(std::vector<ne::Datagram>{makeQuery("one.test", 1), makeQuery("two.test", 2)},
                                              ne::EndpointList{ne::HostEndpoint::make("127.0.0.1", "5353")});
    ASSERT_TRUE(provider_->handleNewFlow(flow));
    ASSERT_TRUE(waitForAnswers({flow}, 2));
    ASSERT_EQ(server.queries().size(), 1u);
    EXPECT_EQ(server.queries()[0], makeQuery("one.test", 1));
    EXPECT_EQ(flow->written(), (std::vector<ne::Datagram>{UdpAnswerServer::answerTo(makeQuery("one.test", 1), 0),
                                                          UdpAnswerServer::answerTo(makeQuery("one.test", 1), 1)}));
    // The address in the flow's endpoint list is used as the system DNS.
    EXPECT_TRUE(log_.contains("Using system-assigned DNS setting: 127.0.0.1"));
    EXPECT_EQ(provider_->dnsConnections().size(), 1u);
}

// With filtering on, a query whose name equals a bypass entry goes to the system DNS and every
// other query is forwarded.
TEST_F(ProviderRoad, FilteringAndBypassChooseTheRoad) {
    UdpAnswerServer server(53);
    auto configuration = fullConfiguration();
    configuration["bypassDomains"] = "example.com,";
    start(configuration);

    // Filtering off: everything passes through without a bypass test.
    provider_->handleNewFlow(udpFlow("example.com"));
    provider_->handleNewFlow(udpFlow("other.test"));
    ASSERT_TRUE(dispatch::runMainUntil([&] { return server.queries().size() == 2; }, 3s));
    EXPECT_FALSE(log_.contains("Matched bypass domain"));

    // With filtering on, the exact bypass name goes to the server, bringing the count to 3.
    provider_->setFiltering(true);
    provider_->handleNewFlow(udpFlow("example.com"));
    ASSERT_TRUE(dispatch::runMainUntil([&] { return server.queries().size() == 3; }, 3s));
    EXPECT_TRUE(log_.contains("Matched bypass domain: example.com, will use system DNS settings"));

    // A subdomain, a different letter case and a datagram that is no DNS message all fail the
    // bypass test, so matching is exact and case-sensitive.
    const std::vector<ne::Datagram> forwarded = {makeQuery("sub.example.com"), makeQuery("Example.com"),
                                                 ne::Datagram{1, 2, 3, 4, 5}};
    for (const auto& query : forwarded)
        provider_->handleNewFlow(std::make_shared<FakeUDPFlow>(std::vector<ne::Datagram>{query}, ne::EndpointList{}));
    // The forwarded queries are recorded in the order the flows were offered.
    ASSERT_TRUE(dispatch::runMainUntil([&] { return provider_->forwarded.size() == 3; }, 3s));
    EXPECT_EQ(provider_->forwarded, forwarded);

    // The empty entry left by the trailing comma matches the root name only.
    provider_->handleNewFlow(udpFlow(""));
    EXPECT_TRUE(dispatch::runMainUntil([&] { return server.queries().size() == 4; }, 3s));
    // The root-name query went to the server, so the forwarded list stays at 3.
    EXPECT_EQ(provider_->forwarded.size(), 3u);
}

// Filtering is on, but with no start the configuration is incomplete, so the query passes through
// and nothing is forwarded.
TEST_F(ProviderRoad, IncompleteConfigurationPassesThroughWhileFiltering) {
    UdpAnswerServer server(53);
    provider_->setFiltering(true);
    auto flow = udpFlow("example.com");
    provider_->handleNewFlow(flow);
    ASSERT_TRUE(waitForAnswers({flow}));
    EXPECT_TRUE(provider_->forwarded.empty());
    EXPECT_TRUE(log_.contains("Configuration incomplete for filtering"));
}

// The resolver set holds 100. Offering a 101st empties it before the newcomer is kept, and no flow
// loses its answer.
TEST_F(ProviderRoad, ResolverSetEmptiesAtItsLimitWithoutLosingAnswers) {
    UdpAnswerServer server(53, 1, 5ms);
    std::vector<std::shared_ptr<FakeUDPFlow>> flows;
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 102; ++i) {
        flows.push_back(udpFlow("q" + std::to_string(i) + ".test"));
        provider_->handleNewFlow(flows.back());
        // Each query reaches the main queue before the next one is offered.
        dispatch::runMainUntil([&] { return log_.records().size() > 0 && server.queries().size() > static_cast<std::size_t>(i); }, 2s);
        sizes.push_back(provider_->dnsConnections().size());
    }
    // Index 99 is the 100th flow, which fills the set.
    EXPECT_EQ(sizes[99], 100u);
    EXPECT_EQ(sizes[100], 1u);  // emptied, then the newcomer is kept
    EXPECT_EQ(sizes[101], 2u);
    EXPECT_TRUE(log_.contains("System DNS cache maxed out. Clearing now"));
    // All 102 flows are still answered, including those whose resolvers were cleared from the set.
    EXPECT_TRUE(waitForAnswers(flows));
}

TEST_F(ProviderRoad, PassthroughQueriesBeyondTheLimitInFlightAreDroppedAndCounted) {
    // A process limited to 1,024 descriptors keeps 256 for itself, and a flood of
    // queries to a server that never answers takes the rest and no more.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Only the soft limit is lowered; the hard limit is left as `getrlimit` reported it.
    limit.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    // The provider is made again after the limit is lowered, so the new one is made under it.
    provider_ = std::make_shared<RecordingProvider>();
    // An answer count of 0 makes every query wait.
    UdpAnswerServer silent(53, 0);
    oslog::setMinimumLevel(oslog::Level::info);  // a debug line per flow slows the burst
    // 1500 queries against 1024 − 256 = 768 places leave at most 1500 − 768 = 732 to drop.
    for (int i = 0; i < 1500; ++i) provider_->handleNewFlow(udpFlow("q" + std::to_string(i) + ".test"));
    // Counted once a second: a slow machine may spread the count over several lines.
    auto dropped = [&] {
        std::size_t count = 0;
        for (const auto& record : log_.records()) {
            std::size_t number = 0;
            // Each drop line carries its own count; the counts are summed over every line that
            // matches.
            if (std::sscanf(record.message.c_str(), "Dropped %zu passthrough queries:", &number) == 1) count += number;
        }
        return count;
    };
    ASSERT_TRUE(dispatch::runMainUntil([&] { return dropped() > 0; }, 10s));
    // The first drop finds the limit full. The 732 beyond it are dropped where the burst
    // is offered within 200 ms; on a slower machine some take the oldest ones' places
    // instead, and fewer are dropped. No more than the limit ever waits.
    EXPECT_TRUE(log_.contains("passthrough queries: 768 already waiting for an answer"));
    EXPECT_LE(dropped(), 732u);
    // However the burst is spread out, no more than 768 queries wait at once.
    EXPECT_LE(SystemResolver::awaitingFirstAnswerCount(), 768u);
    // The process still has descriptors to work with.
    const int spare = ::socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_GE(spare, 0);
    ::close(spare);
}

TEST_F(ProviderRoad, QueryAwaitingItsAnswerWakesTheLoopOnlyAtItsDeadlineAndAnAnsweredOneNotAtAll) {
    auto& loop = dispatch::DispatchQueue::main().context();
    // The handlers the main loop runs from now until `end`.
    auto handlersUntil = [&](std::chrono::steady_clock::time_point end) {
        std::size_t handlers = 0;
        loop.restart();
        while (std::chrono::steady_clock::now() < end) handlers += loop.run_one_until(end);
        return handlers;
    };
    // The waits of queries asked before, in this process, are over.
    ASSERT_TRUE(dispatch::runMainUntil([] { return SystemResolver::awaitingFirstAnswerCount() == 0; }, 5s));
    {
        UdpAnswerServer server(53);
        auto flow = udpFlow("answered.test");
        const auto asked = std::chrono::steady_clock::now();
        provider_->handleNewFlow(flow);
        ASSERT_TRUE(waitForAnswers({flow}));
        loop.restart();
        // Runs every handler that is already ready, so that only later wake-ups are counted.
        while (loop.poll() > 0) {}  // the answer's own work
        // Until well past the end the wait would have had.
        EXPECT_EQ(handlersUntil(asked + net::answerWait + 1s), 0u)
            << "the loop woke after the query was answered";
    }

    UdpAnswerServer silent(53, 0);
    provider_->handleNewFlow(udpFlow("silent.test"));
    // The query is waiting once the count reaches 1.
    ASSERT_TRUE(dispatch::runMainUntil([&] { return SystemResolver::awaitingFirstAnswerCount() == 1; }, 2s));
    dispatch::runMainFor(100ms);  // the query's own work
    // The next 1.4 s of the 2 s wait.
    EXPECT_EQ(handlersUntil(std::chrono::steady_clock::now() + 1400ms), 0u) << "the loop woke before the wait's end";
}

// A resolver that is still waiting for its first answer survives a cache clear and is released
// once its wait ends.
TEST_F(ProviderRoad, ResolverLeftWithoutAnAnswerIsReleasedAfterItsWait) {
    // No server: the query goes unanswered.
    auto flow = udpFlow("silent.test");
    provider_->handleNewFlow(flow);
    ASSERT_TRUE(dispatch::runMainUntil([&] { return provider_->dnsConnections().size() == 1; }, 2s));
    // A weak pointer lets the test watch the resolver without keeping it alive.
    std::weak_ptr<SystemResolver> resolver = *provider_->dnsConnections().begin();
    EXPECT_TRUE(resolver.lock()->awaitingFirstAnswer());
    // The clear does not drop a resolver that is still waiting.
    provider_->clearSystemDNSCache();
    EXPECT_FALSE(resolver.expired());
    // Once its wait ends, the resolver's last owner lets it go within 4 s.
    EXPECT_TRUE(dispatch::runMainUntil([&] { return resolver.expired(); }, 4s));
}

TEST_F(ProviderVerdict, SuccessWritesTheBodyUnchangedAndEveryExchangeIsReported) {
    auto flow = udpFlow("example.com");
    http::HTTPURLResponse ok{200, "https://dns.brimvale.example/dns-query", {{"content-type", "application/dns-message"}}};
    const http::Bytes body = {0xde, 0xad, 0x00, 0xbe, 0xef};
    // The body, zero byte included, is written as a single datagram, and the last argument (33) is
    // what the report records.
    provider_->handleVerdictResponse(http::DataResponse{"", ok, body, {}}, flow, ne::EndpointList{}, 33);
    EXPECT_EQ(flow->written(), std::vector<ne::Datagram>{body});

    http::HTTPURLResponse notFound{404, "", {}};
    // Neither the 404 nor the exchange without a response writes anything to the flow.
    provider_->handleVerdictResponse(
        http::DataResponse{"", notFound, http::Bytes{1}, http::Error{http::Error::Code::unacceptableStatusCode, "bad status", {}}},
        flow, ne::EndpointList{}, 12);
    // An exchange with no response is logged with status 418.
    provider_->handleVerdictResponse(
        http::DataResponse{"", std::nullopt, std::nullopt, http::Error{http::Error::Code::timedOut, "The request timed out.", {}}},
        flow, ne::EndpointList{}, 12);
    EXPECT_EQ(flow->written().size(), 1u);
    EXPECT_TRUE(log_.contains("Failed when getting verdict response: (404), error: bad status"));
    // The second failure within the second is written when the second is over.
    EXPECT_TRUE(dispatch::runMainUntil(
        [&] { return log_.contains("Failed when getting verdict response: (418), error: The request timed out."); }, 5s));
    // Every exchange, failed or not, leaves one report.
    ASSERT_EQ(provider_->reports.size(), 3u);
    EXPECT_EQ(provider_->reports[0].second, 33);
}

TEST_F(ProviderVerdict, AnswersNoFlowCanTakeAreCountedOnAFewLinesEachCarryingItsText) {
    // A filtering service whose answers are 65,520 octets, legal over HTTP and too large
    // for a UDP datagram: every write to a flow fails, each flow describing itself apart.
    // At the shipped level: a debug log dumps every answer.
    oslog::setMinimumLevel(oslog::Level::info);
    http::HTTPURLResponse ok{200, "https://dns.brimvale.example/dns-query", {{"content-type", "application/dns-message"}}};
    // 65,520 zero octets, larger than any UDP datagram can carry.
    const http::DataResponse response{"", ok, http::Bytes(65520, 0), {}};
    constexpr std::uint64_t queries = 2000;
    const auto begun = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < queries; ++i) {
        auto flow = udpFlow("q" + std::to_string(i) + ".test");
        flow->description = "UDP flow " + std::to_string(i);
        // Every write fails with this error.
        flow->writeError = ne::FlowError{ne::flowErrorSendFailed, "Message too long"};
        provider_->handleVerdictResponse(response, flow, ne::EndpointList{}, 33);
    }
    // Whole seconds the burst took, used to bound the number of log lines below.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begun);

    constexpr std::string_view text = "Failed to write datagrams to the flow: UDP flow ";
    std::vector<oslog::Record> lines;
    // Collects the lines that start with `text` and sums the failure counts they carry.
    auto counted = [&] {
        lines.clear();
        std::uint64_t total = 0;
        for (auto& record : log_.records()) {
            if (!record.message.starts_with(text)) continue;
            total += failuresCounted(record.message);
            lines.push_back(std::move(record));
        }
        return total;
    };
    // Every failure counted, summed over the lines that carry them, the last soon after the burst.
    EXPECT_TRUE(dispatch::runMainUntil([&] { return counted() == queries; }, 5s)) << counted();
    // The first at once, at most one a second while they come, and the rest's count.
    EXPECT_LE(lines.size(), 2u + static_cast<std::size_t>(seconds.count())) << lines.size() << " lines";
    for (const auto& line : lines) {
        EXPECT_EQ(line.category, "dnsflow");
        EXPECT_EQ(line.level, oslog::Level::error);
        EXPECT_NE(line.message.find(", error: Message too long"), std::string::npos) << line.message;
    }
    ASSERT_FALSE(lines.empty());
    // The first line names flow 0 and carries no count.
    EXPECT_EQ(lines.front().message, "Failed to write datagrams to the flow: UDP flow 0, error: Message too long");
    // The last line names the last flow, 1999, and may carry a count after its text.
    EXPECT_TRUE(lines.back().message.starts_with("Failed to write datagrams to the flow: UDP flow 1999, error: "
                                                 "Message too long"))
        << lines.back().message;
}

TEST_F(ProviderVerdict, CookieFollowsTheServiceAfterAStart) {
    auto flow = udpFlow("example.com");
    auto respond = [&](std::vector<std::pair<std::string, std::string>> headers) {
        http::HTTPURLResponse response{200, "", std::move(headers)};
        provider_->handleVerdictResponse(http::DataResponse{"", response, http::Bytes{1}, {}}, flow, ne::EndpointList{},
                                         12);
    };
    // Before any start the cookie is absent and stays so.
    respond({{"X-Brimvale-Cookie", "early"}});
    EXPECT_FALSE(provider_->cookie());
    EXPECT_FALSE(log_.contains("Cookie changed!"));

    // The start sets the cookie to "", and the log is cleared so that only later lines are
    // checked.
    start(fullConfiguration());
    log_.clear();
    respond({{"content-type", "application/dns-message"}});
    // Passes if nothing was logged, or if no line mentions the cookie.
    EXPECT_TRUE(log_.records().empty() || !log_.contains("cookie"));
    EXPECT_FALSE(log_.contains("Current cookie"));
    // The headers kept for a query length follow the cookie when it changes.
    EXPECT_EQ(headerValue(provider_->requestHeaders(12), "X-Brimvale-Cookie"), "");
    // Content-length follows the query length that is passed in: 12 gives "12" and 300 gives
    // "300".
    EXPECT_EQ(headerValue(provider_->requestHeaders(12), "Content-length"), "12");
    EXPECT_EQ(headerValue(provider_->requestHeaders(300), "Content-length"), "300");

    // The cookie header is found whatever its letter case.
    respond({{"x-brimvale-cookie", "c1"}});
    EXPECT_EQ(provider_->cookie(), "c1");
    EXPECT_TRUE(log_.contains("Cookie changed!"));
    // The old value is logged in the form Optional("").
    EXPECT_TRUE(log_.contains("Resetting now from: 'Optional(\"\")' to 'c1'"));
    EXPECT_TRUE(log_.contains("New cookie     : c1"));
    EXPECT_EQ(headerValue(provider_->requestHeaders(12), "X-Brimvale-Cookie"), "c1");

    // The same value again changes nothing and is logged as unchanged.
    respond({{"X-Brimvale-Cookie", "c1"}});
    EXPECT_TRUE(log_.contains("Cookie unchanged"));

}
