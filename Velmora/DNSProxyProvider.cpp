/*
 * Runs the provider's life cycle, its configuration intake and the road of each DNS query. The
 * system's entry points hand their work to the main queue, where all provider state is read and
 * written. Queries read on other threads wait in a mutex-guarded batch that a single main-queue
 * task drains. Each query then goes one of two ways: over HTTPS to the configured server, with
 * headers cached per query length, or to a SystemResolver kept in a bounded set. Every HTTPS
 * response also updates the cookie and records a connection report. Until a start has taken a
 * configuration with a server, MAC address and device ID, every query passes through.
 */
#include "Velmora/DNSProxyProvider.h"

#include "Velmora/shared/AppVersion.h"
#include "Velmora/shared/SharedIdentifiers.h"
#include "Velmora/ConfigurationValues.h"
#include "Velmora/HexDump.h"
#include "Velmora/Loggers.h"
#include "Velmora/Reachability.h"
#include "Velmora/dns/MessageReader.hpp"
#include "foundation/ProcessInfo.h"
#include "net/QueryBounds.h"

#include <algorithm>
#include <chrono>

namespace {

dispatch::DispatchQueue& mainQueue() { return dispatch::DispatchQueue::main(); }

// Plain wall-clock seconds, without the test offset that ConnectionReport::nowSeconds adds; it
// seeds lastReportSent_.
std::int64_t secondsSince1970() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

constexpr const char* cookieHeader = "X-Brimvale-Cookie";
constexpr const char* dnsContentType = "application/dns-udpwireformat";
// Queries of up to this many lengths share their prepared headers.
constexpr std::size_t maxCachedQueryLengths = 512;

// Guards the building of hex dumps and descriptions, which would otherwise be made for every
// datagram only to be discarded.
bool debugEnabled() { return oslog::isEnabled(oslog::Level::debug); }

// "Dropped N HTTPS queries: ...": the count of a line of dropped queries leads it.
std::string droppedQueries(std::string_view reason, std::uint64_t count) {
    // With count 3 and a reason starting "HTTPS queries: 10000 already waiting", this gives
    // "Dropped 3 HTTPS queries: 10000 already waiting…".
    return "Dropped " + std::to_string(count) + " " + std::string(reason);
}

// Queries on the HTTPS road at once: a flood from the device waits in the kernel's
// socket buffer and is dropped there, not held here. Far above what the filtering
// service takes within a query's time-out.
constexpr std::size_t mostHttpsInFlight = 10000;

}  // namespace

std::string describeOptional(const std::optional<std::string>& text) {
    // Gives Optional("abc") for "abc", Optional("") for an empty text, and nil when absent.
    return text ? "Optional(\"" + *text + "\")" : "nil";
}

// ---- Life cycle ----

std::shared_ptr<DNSProxyProvider> DNSProxyProvider::make() {
    // The cycles start in a task, not in the constructor, because shared_from_this needs the
    // provider to be held by a shared_ptr already; the lambda's copy also keeps the provider alive
    // until they start.
    auto provider = std::make_shared<DNSProxyProvider>();
    mainQueue().async([provider] {
        provider->startNetworkMonitor();
        provider->scheduledReportingCheck();
    });
    return provider;
}

DNSProxyProvider::DNSProxyProvider()
    : version_(appVersionString(true)),
      defaults_(shared::appGroupSuite),
      sessionConfig_(http::SessionConfiguration::defaultConfiguration()),
      headerNamesIgnoreCase_(foundation::isOperatingSystemAtLeast({13, 0, 0})),
      passthroughLimit_(net::queryDescriptorBudget()),
      passthroughDrops_(passthroughFlowLogger(), droppedQueries),
      httpsDrops_(verdictFlowLogger(), droppedQueries),
      verdictFailures_(verdictFlowLogger()),
      flowWriteFailures_(std::make_shared<oslog::FailureLog>(dnsFlowLogger())),
      connections_(std::vector<ConnectionReport>{}),
      lastReportSent_(secondsSince1970()) {
    extLogger().info("Network extension - init");
    // Proxy settings are off, each whole request has a 2 s limit, and requests wait for
    // connectivity instead of failing at once. Both sessions below are made from this
    // configuration, so it must be set first.
    sessionConfig_.connectionProxyDictionary = http::SessionConfiguration::ProxySettings{false};
    sessionConfig_.timeoutIntervalForResource = std::chrono::duration<double>(2.0);
    sessionConfig_.waitsForConnectivity = true;
    alamofireManager_ = makeSession();
    alamofireProbeManager_ = makeSession();
    systemDNSFallbackServer_ = fallbackDNSServer_;
}

DNSProxyProvider::~DNSProxyProvider() = default;

std::shared_ptr<http::Session> DNSProxyProvider::makeSession() const {
    return std::make_shared<http::Session>(sessionConfig_);
}

void DNSProxyProvider::startProxy(std::optional<foundation::Dictionary> options, StartCompletion completion) {
    mainQueue().async([self = shared_from_this(), options = std::move(options), completion = std::move(completion)] {
        extLogger().info("Starting proxy");
        extLogger().debug("Options passed: %{public}s", options ? foundation::describe(*options) : "nil");
        if (!options) {
            extLogger().error("Issues unwrapping proxy configuration options");
            // Tell the system, which would otherwise wait for the start forever.
            completion(ne::ProviderError{1, "Issues unwrapping proxy configuration options"});
            return;
        }
        ne::ProviderConfiguration payload;
        // Only a dictionary under the vendor data key supplies values; otherwise the payload stays
        // empty, and every key but the user name counts as missing.
        if (auto vendorData = options->find(shared::vendorDataKey); vendorData != options->end()) {
            if (const auto* dictionary = vendorData->second.dictionary()) payload = foundation::textEntries(*dictionary);
        }
        self->updateUserDefaults(payload);
        // An empty but present cookie lets updateCookie take the first cookie the server sends; an
        // absent one would make it ignore every cookie.
        self->cookie_ = "";
        self->completeOnceRoadKnown(completion);
    });
}

void DNSProxyProvider::stopProxy(ne::ProviderStopReason, std::function<void()> completion) {
    mainQueue().async([completion = std::move(completion)] {
        extLogger().info("Stopping proxy");
        completion();
    });
}

void DNSProxyProvider::sleep(std::function<void()> completion) {
    mainQueue().async([completion = std::move(completion)] {
        extLogger().info("Sleeping proxy");
        completion();
    });
}

void DNSProxyProvider::wake() {
    mainQueue().async([] { extLogger().info("Waking proxy"); });
}

// ---- Configuration intake ----

void DNSProxyProvider::updateUserDefaults(const ne::ProviderConfiguration& payload) {
    extConfigLogger().info("Updating user defaults from config payload");
    takeConfiguration(writeConfiguration(payload));
}

foundation::Dictionary DNSProxyProvider::writeConfiguration(const ne::ProviderConfiguration& payload) {
    // The store keeps the values as given, whatever the provider cannot use of them:
    // the host app shows and saves them again, and a value taken out would read as a
    // fresh install.
    foundation::Dictionary stored;
    std::vector<std::string> missing;
    for (const char* key : shared::providerConfigurationKeys) {
        auto found = payload.find(key);
        // The user name falls back to "user@ios" when absent or empty; any other key the payload
        // lacks is listed as missing instead of being stored.
        if (key == shared::key::userName)
            stored[key] = found == payload.end() || found->second.empty() ? "user@ios" : found->second;
        else if (found != payload.end())
            stored[key] = found->second;
        else
            missing.emplace_back(key);
    }
    // One write for all keys; a store that refuses it must not change what the
    // provider runs with, so the fields take the values given, not read back.
    foundation::StoreError error;
    if (!defaults_.update(stored, missing, &error))
        extConfigLogger().error("Failed to write the configuration to the settings store: %{public}s", error.message);
    return stored;
}

namespace {

void refuseValue(const char* key, const std::string& problem) {
    extConfigLogger().error("Refused the configuration's \"%{public}s\": %{public}s", key, problem);
}

std::optional<std::string> givenValue(const foundation::Dictionary& stored, const char* key) {
    auto found = stored.find(key);
    return found == stored.end() ? std::nullopt : foundation::textValue(found->second);
}

// A value that no header can carry leaves its field absent.
std::optional<std::string> headerSafeValue(const foundation::Dictionary& stored, const char* key) {
    auto value = givenValue(stored, key);
    if (!value) return std::nullopt;
    // A refused value is logged and its field left absent, so an unusable MAC address or device ID
    // leaves forwarding unconfigured.
    if (auto problem = headerValueProblem(*value)) {
        refuseValue(key, *problem);
        return std::nullopt;
    }
    return value;
}

}  // namespace

void DNSProxyProvider::takeConfiguration(const foundation::Dictionary& stored) {
    // The fields take what their uses can: checked here once, so that no query pays for it.
    serverAddress_.reset();
    if (auto server = givenValue(stored, shared::key::serverAddress)) {
        std::string problem;
        serverAddress_ = serverAddressForRoad(*server, &problem);
        if (!serverAddress_) refuseValue(shared::key::serverAddress, problem);
    }
    macAddress_ = headerSafeValue(stored, shared::key::macAddress);
    deviceId_ = headerSafeValue(stored, shared::key::deviceId);
    // Unlike the other fields, the user name never ends up absent here: a missing or refused one
    // becomes "user@ios".
    userName_ = headerSafeValue(stored, shared::key::userName).value_or("user@ios");
    region_ = headerSafeValue(stored, shared::key::region);
    // Only the uploads need a region that names a host; its header takes it as given.
    if (region_ && !region_->empty() && !isHostName(*region_))
        refuseValue(shared::key::region,
                    "it cannot name the report host (host labels joined by dots): it goes in its header, reports wait");
    // Bypass entries go in no header and no URL; the log escapes what they hold.
    bypassDomains_ = givenValue(stored, shared::key::bypassDomains);
    parseBypassDomains();
}

void DNSProxyProvider::parseBypassDomains() {
    if (!bypassDomains_ || bypassDomains_->empty()) {
        extConfigLogger().debug("No bypass domains in config");
        return;
    }
    std::vector<std::string> domains;
    std::string::size_type start = 0;
    for (;;) {
        // Splits on every comma with no trimming: "a.com, b.com," gives "a.com", " b.com" and "".
        // The last piece runs to npos, so substr takes the rest of the text.
        auto comma = bypassDomains_->find(',', start);
        domains.push_back(bypassDomains_->substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    bypassDomainsArray_ = std::move(domains);
    std::string list = "[";
    for (std::size_t i = 0; i < bypassDomainsArray_.size(); ++i)
        list += (i ? ", \"" : "\"") + bypassDomainsArray_[i] + "\"";
    extConfigLogger().debug("Parsed bypass domains: %{public}s", list + "]");
}

// ---- Flow admission and dispatch ----

bool DNSProxyProvider::flowRequiresTermination(const ne::AppProxyFlow& flow) {
    // Both must match exactly, including the trailing dot of the resolver name.
    return flow.metaData().sourceAppSigningIdentifier == "com.apple.mDNSResponder" &&
           flow.remoteHostname() == "_dns.resolver.arpa.";
}

bool DNSProxyProvider::handleNewFlow(std::shared_ptr<ne::AppProxyFlow> flow) {
    if (debugEnabled()) dnsFlowLogger().debug("Handling new flow: %{public}s", flow->debugDescription());
    // Such flows are declined only from system release 14.2 on; returning false leaves the flow
    // unhandled by this provider.
    if (foundation::isOperatingSystemAtLeast({14, 2, 0}) && flowRequiresTermination(*flow)) {
        extLogger().info("New flow requires termination, originating process: %{public}s, remoteHost: %{public}s",
                         flow->metaData().sourceAppSigningIdentifier, flow->remoteHostname().value_or("unknown"));
        return false;
    }
    // TCP flows are declined; only UDP flows are taken, and any other kind of flow returns false.
    if (std::dynamic_pointer_cast<ne::AppProxyTCPFlow>(flow)) {
        dnsFlowLogger().error("TCP DNS not implemented yet");
        return false;
    }
    if (auto udp = std::dynamic_pointer_cast<ne::AppProxyUDPFlow>(flow)) {
        openFlow(std::move(udp));
        return true;
    }
    return false;
}

void DNSProxyProvider::openFlow(std::shared_ptr<ne::AppProxyUDPFlow> flow) {
    auto local = flow->localEndpoint();
    // The completion holds both the provider and the flow, keeping them alive until the open
    // finishes.
    flow->openWithLocalEndpoint(local, [self = shared_from_this(), flow](std::optional<ne::FlowError> error) {
        self->onFlowOpened(error, flow);
    });
}

void DNSProxyProvider::onFlowOpened(const std::optional<ne::FlowError>& error,
                                    std::shared_ptr<ne::AppProxyUDPFlow> flow) {
    if (error) {
        dnsFlowLogger().error("Error opening flow: %{public}s, error: %{public}s", flow->debugDescription(),
                              error->localizedDescription);
        oslog::nsLog(error->localizedDescription);
        return;
    }
    flow->readDatagrams([self = shared_from_this(), flow](std::optional<std::vector<ne::Datagram>> datagrams,
                                                          std::optional<ne::EndpointList> endpoints,
                                                          std::optional<ne::FlowError> readError) {
        self->onDatagramsRead(std::move(datagrams), std::move(endpoints), std::move(readError), flow);
    });
}

void DNSProxyProvider::onDatagramsRead(std::optional<std::vector<ne::Datagram>> datagrams,
                                       std::optional<ne::EndpointList> endpoints, std::optional<ne::FlowError> error,
                                       std::shared_ptr<ne::AppProxyUDPFlow> flow) {
    if (error) {
        dnsFlowLogger().error("Error reading from flow: %{public}s", error->localizedDescription);
        oslog::nsLog(error->localizedDescription);
        return;
    }
    // A read without a datagram leaves nothing to answer.
    if (!datagrams || datagrams->empty()) return;
    // Only the first datagram of this read goes on to be answered.
    ne::Datagram query = std::move(datagrams->front());
    if (debugEnabled())
        dnsFlowLogger().debug("DNS Request [%{public}d bytes] : %{public}s", query.size(), datagramDump(query));
    // Read on the main queue itself, behind no earlier query: sent on at once, with no
    // lock taken, as the host on the main queue reads every query.
    if (arrivingCount_.load(std::memory_order_acquire) == 0 && mainQueue().isCurrent())
        return dispatchQuery(query, std::move(endpoints), std::move(flow));
    bool first = false;
    {
        std::lock_guard lock(arrivingMutex_);
        // Only the query that finds the batch empty schedules a main-queue task; later ones join
        // that batch until dispatchArrived swaps it out.
        first = arriving_.empty();
        arriving_.push_back({std::move(query), std::move(endpoints), std::move(flow)});
        // Published under the lock after the push, so the main queue's lock-free check sees
        // waiting queries and does not send a new one ahead of them.
        arrivingCount_.store(arriving_.size(), std::memory_order_release);
    }
    // The main queue takes every query that came meanwhile in one task: it is woken
    // once per batch, not once per query.
    if (first) mainQueue().async([self = shared_from_this()] { self->dispatchArrived(); });
}

void DNSProxyProvider::dispatchArrived() {
    std::vector<ArrivedQuery> arrived;
    {
        std::lock_guard lock(arrivingMutex_);
        // Swapping under the lock takes the whole batch at once and resets the count, so the next
        // query to arrive starts a new batch and schedules a new task.
        arrived.swap(arriving_);
        arrivingCount_.store(0, std::memory_order_release);
    }
    // Dispatched outside the lock and in arrival order, so the system's threads are not held while
    // queries are sent on.
    for (auto& [query, endpoints, flow] : arrived) dispatchQuery(query, std::move(endpoints), std::move(flow));
}

void DNSProxyProvider::dispatchQuery(const ne::Datagram& query, std::optional<ne::EndpointList> endpoints,
                                     std::shared_ptr<ne::AppProxyUDPFlow> flow) {
    // With filtering off, or on a bypass match, the query goes to the system resolver. Filtering
    // with an incomplete configuration also falls through to it, after a log line.
    if (filtering_ && !matchesBypassDomain(query)) {
        if (hasForwardingConfiguration()) {
            forwardQueryOverHttps(query, std::move(endpoints), std::move(flow));
            return;
        }
        dnsFlowLogger().error("Configuration incomplete for filtering, passing the query through to the system resolver");
    }
    passThrough(query, std::move(endpoints), std::move(flow));
}

bool DNSProxyProvider::hasForwardingConfiguration() const {
    // After takeConfiguration the user name is always set, so the server, MAC address and device
    // ID decide.
    return serverAddress_ && macAddress_ && deviceId_ && userName_;
}

bool DNSProxyProvider::matchesBypassDomain(const ne::Datagram& datagram) {
    // With no bypass text, the query is not decoded at all.
    if (!bypassDomains_ || bypassDomains_->empty()) return false;
    std::string name;
    try {
        // A datagram that fails to decode, or has no question, is not bypassed.
        auto message = velmora::dns::deserializeMessage(datagram);
        if (message.questions.empty()) return false;
        name = message.questions.front().name;
    } catch (const velmora::dns::DecodeError&) {
        return false;
    }
    if (!name.empty()) name.pop_back();  // the trailing dot; the root name becomes ""
    for (const std::string& domain : bypassDomainsArray_) {
        if (domain == name) {
            passthroughFlowLogger().debug("Matched bypass domain: %{public}s, will use system DNS settings", domain);
            return true;
        }
    }
    return false;
}

// ---- HTTPS forwarding and the cookie ----

http::HTTPHeaders DNSProxyProvider::requestHeaders(std::size_t bodySize) const {
    // Only the length changes from query to query, over a few hundred values: the
    // headers are built again when the cookie or an identity value has changed since
    // the last query, and shared by the queries of one length.
    auto& cache = forwarding_;
    // Any change of cookie or identity since the last call rebuilds the base headers and drops
    // every per-length copy, since each copy carries the old values.
    if (!cache.built || cache.cookie != cookie_ || cache.macAddress != macAddress_ || cache.deviceId != deviceId_ ||
        cache.userName != userName_ || cache.region != region_) {
        cache.built = true;
        cache.cookie = cookie_;
        cache.macAddress = macAddress_;
        cache.deviceId = deviceId_;
        cache.userName = userName_;
        cache.region = region_;
        cache.bySize.clear();
        cache.headers = {
            {"Accept", dnsContentType},
            {"Content-type", dnsContentType},
            {"Content-length", ""},
            {cookieHeader, cookie_.value_or("")},
            {"X-Brimvale-ClientID", macAddress_.value_or("")},
            {"X-Brimvale-ApplianceID", deviceId_.value_or("")},
            {"X-Brimvale-Username", userName_.value_or("")},
            {"X-Brimvale-ApiRegion", region_.value_or("")},
        };
    }
    // A 45-octet query gets the base headers with Content-length "45". They are built once, and
    // every later 45-octet query gets them from bySize.
    if (auto found = cache.bySize.find(bodySize); found != cache.bySize.end()) return found->second;
    http::HTTPHeaders headers = cache.headers;
    headers.set("Content-length", std::to_string(bodySize));
    // Once 512 lengths are stored, any other length gets headers built on each call and not kept.
    if (cache.bySize.size() < maxCachedQueryLengths) cache.bySize.emplace(bodySize, headers);
    return headers;
}

void DNSProxyProvider::forwardQueryOverHttps(const ne::Datagram& query, std::optional<ne::EndpointList> endpoints,
                                             std::shared_ptr<ne::AppProxyUDPFlow> flow) {
    // At most mostHttpsInFlight queries and net::mostQueryBytesInFlight octets may await answers
    // at once. A query over either limit is dropped unanswered and counted in httpsDrops_.
    if (httpsInFlight_.queries >= mostHttpsInFlight || httpsInFlight_.bytes + query.size() > net::mostQueryBytesInFlight) {
        httpsDrops_.add("HTTPS queries: " + std::to_string(httpsInFlight_.queries) + " already waiting for an answer, " +
                        std::to_string(httpsInFlight_.bytes) + " octets");
        return;
    }
    auto headers = requestHeaders(query.size());
    if (debugEnabled()) verdictFlowLogger().debug("Request headers: %{public}s", http::describe(headers));
    // Without a session, the query is dropped before it counts as in flight, so the counters stay
    // balanced.
    if (!alamofireManager_) return;
    if (forwarding_.server != serverAddress_ || forwarding_.url.empty()) {
        forwarding_.server = serverAddress_;
        forwarding_.url = "https://" + serverAddress_.value_or("") + "/dns-query";
    }
    // Undone in handleVerdictResponse; querySize travels with the handler, so the same octet count
    // is subtracted.
    ++httpsInFlight_.queries;
    httpsInFlight_.bytes += query.size();
    alamofireManager_->upload(query, forwarding_.url, "POST", std::move(headers))
        ->validate()
        .responseData([self = shared_from_this(), flow = std::move(flow), endpoints = std::move(endpoints),
                       querySize = query.size()](const http::DataResponse& response) {
            self->handleVerdictResponse(response, flow, endpoints, querySize);
        });
}

void DNSProxyProvider::handleVerdictResponse(const http::DataResponse& response,
                                             std::shared_ptr<ne::AppProxyUDPFlow> flow,
                                             const std::optional<ne::EndpointList>& endpoints, std::size_t querySize) {
    // Counted out first, whatever the outcome, so a failed or timed-out exchange frees its place.
    --httpsInFlight_.queries;
    httpsInFlight_.bytes -= querySize;
    if (debugEnabled()) {
        verdictFlowLogger().debug("Response headers: %{public}s",
                                  response.response ? response.response->headersDescription() : "nil");
    }
    // From release 13 on, the lookup ignores case and may pass an absent value, which updateCookie
    // ignores; before that, only a field with the exact name is passed.
    if (headerNamesIgnoreCase_) {
        updateCookie(response.response ? response.response->valueForHTTPHeaderField(cookieHeader) : std::nullopt);
    } else if (response.response) {
        if (auto value = response.response->headerField(cookieHeader)) updateCookie(value);
    }

    // constUnknownResponse_ (418) is logged when no HTTP response came.
    const long status = response.response ? response.response->statusCode : constUnknownResponse_;
    // Failures go through the counted log rather than one line each, and nothing is written back
    // to the flow.
    if (response.error) {
        verdictFailures_.add(oslog::format("Failed when getting verdict response: (%{public}d), error: %{public}s",
                                           {status, response.error->localizedDescription}));
    } else if (!response.data || response.data->empty()) {
        // Nothing to hand back; the application's resolver will time out as on a failure.
        verdictFailures_.add(oslog::format("Failed when getting verdict response: (%{public}d), error: %{public}s",
                                           {status, "empty response body"}));
    } else {
        const ne::Datagram& answer = *response.data;
        if (debugEnabled()) {
            dnsFlowLogger().debug("DNS response : [%{public}d bytes] : %{public}s", answer.size(),
                                  datagramDump(answer));
        }
        // Without endpoints, the answer is written with an empty endpoint list.
        static const ne::EndpointList none;
        flow->writeDatagrams({answer}, endpoints ? *endpoints : none,
                             [failures = flowWriteFailures_, flow](std::optional<ne::FlowError> error) {
                                 handleWriteCompletion(error, *flow, *failures);
                             });
    }
    // A report is recorded for every response, failed ones included, with the query's size as its
    // upload.
    recordConnectionReport(response, static_cast<std::int64_t>(querySize));
}

void DNSProxyProvider::handleWriteCompletion(const std::optional<ne::FlowError>& error,
                                             const ne::AppProxyUDPFlow& flow, oslog::FailureLog& failures) {
    if (error) {
        // Each flow describes itself apart: a flood of failed writes, such as answers
        // too large for a datagram, is counted rather than written line by line.
        failures.add(oslog::format("Failed to write datagrams to the flow: %{public}s, error: %{public}s",
                                   {flow.debugDescription(), error->localizedDescription}));
    } else {
        dnsFlowLogger().debug("Wrote datagrams back to the flow");
    }
}

void DNSProxyProvider::updateCookie(const std::optional<std::string>& newCookie) {
    // An absent header leaves the cookie as it is.
    if (!newCookie) return;
    // Every answer comes here: its texts are made only for a debug log.
    const bool debug = debugEnabled();
    if (debug) {
        cookieLogger().debug("Current cookie : %{public}s", describeOptional(cookie_));
        cookieLogger().debug("New cookie     : %{public}s", *newCookie);
    }
    // An absent cookie is never set from a response; only a start that makes it present lets a
    // server cookie in.
    if (!cookie_) return;
    if (*cookie_ != *newCookie) {
        cookieLogger().info("Cookie changed!");
        if (debug)
            cookieLogger().debug("Resetting now from: '%{public}s' to '%{public}s'", describeOptional(cookie_),
                                 *newCookie);
        // Because the cookie now differs from the cached one, the next requestHeaders call
        // rebuilds its headers.
        cookie_ = *newCookie;
    } else {
        cookieLogger().debug("Cookie unchanged");
    }
}

// ---- Passthrough and the resolver set ----

void DNSProxyProvider::passThrough(const ne::Datagram& query, std::optional<ne::EndpointList> endpoints,
                                   std::shared_ptr<ne::AppProxyUDPFlow> flow) {
    // makeRoom decides from the descriptor limit, the octet limit and this query's size; when it
    // refuses, the query is dropped unanswered and counted.
    if (!SystemResolver::makeRoom(passthroughLimit_, net::mostQueryBytesInFlight, query.size())) {
        passthroughDrops_.add("passthrough queries: " + SystemResolver::describeLoad(passthroughLimit_));
        return;
    }
    // The resolver uses systemDNSFallbackServer_, which construction sets to 1.0.0.1.
    auto resolver = SystemResolver::make(query, std::move(endpoints), std::move(flow), systemDNSFallbackServer_);
    resolver->sendQuery();
    cacheSystemResolver(std::move(resolver));
}

void DNSProxyProvider::cacheSystemResolver(std::shared_ptr<SystemResolver> resolver) {
    // At 100 resolvers, the whole set is emptied at once rather than trimmed, so after this insert
    // it holds 1.
    if (dnsConnections_.size() >= static_cast<std::size_t>(constSystemDNSCacheLimit_)) {
        // Resolvers still waiting for their first answer keep themselves alive, and
        // the one that found the set full is kept in the emptied set.
        passthroughFlowLogger().debug("System DNS cache maxed out. Clearing now");
        dnsConnections_.clear();
    }
    dnsConnections_.insert(std::move(resolver));
    passthroughFlowLogger().debug("System DNS cache: %{public}d", dnsConnections_.size());
}

void DNSProxyProvider::clearSystemDNSCache() {
    passthroughFlowLogger().debug("Clearing system DNS cache..");
    // Dropping the set releases the provider's hold on each resolver.
    dnsConnections_.clear();
    // Weak captures make a task that runs after the provider is gone do nothing; the two sessions
    // are respawned in separate tasks.
    std::weak_ptr<DNSProxyProvider> weak = weak_from_this();
    mainQueue().async([weak] {
        if (auto self = weak.lock())
            self->respawnSession(self->alamofireManager_,
                                 "Gracefully ending current URLSession for DNS tasks and respawning..");
    });
    mainQueue().async([weak] {
        if (auto self = weak.lock())
            self->respawnSession(self->alamofireProbeManager_,
                                 "Gracefully ending current URLSession for probe tasks and respawning..");
    });
}

void DNSProxyProvider::respawnSession(std::shared_ptr<http::Session>& session, const std::string& message) {
    connectionLogger().debug("%{public}s", message);
    // The old session is told to finish its tasks and invalidate. The reference then points at a
    // fresh session from sessionConfig_, which later requests use.
    if (session) session->finishTasksAndInvalidate();
    session = makeSession();
}
