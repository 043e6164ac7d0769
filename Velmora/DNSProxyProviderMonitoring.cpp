// Network monitoring and the safe-network probe. Everything here runs on the main
// queue; delayed tasks and callbacks hold the provider weakly, so that a provider
// that is let go ends its cycles instead of living on in them.

#include "Velmora/DNSProxyProvider.h"
#include "Velmora/Loggers.h"
#include "Velmora/Reachability.h"
#include "Velmora/dns/Utf8.hpp"

#include "dispatch/Dispatch.h"

#include <chrono>
#include <string>
#include <utility>

namespace {

// The operator's probe host, over plain HTTP on the default port, without a path.
const char* const probeURL = "http://probe.brimvale.example";
constexpr std::chrono::milliseconds probeInterval{30000};
constexpr std::chrono::milliseconds probeRetryDelay{500};
constexpr std::chrono::milliseconds eventProbeDelay{500};
// A start waits this long at most for the first verdict: longer than a probe takes to
// get an answer or to give up (its session's time-out).
constexpr std::chrono::milliseconds firstVerdictWait{3000};

void afterOnMain(const std::shared_ptr<DNSProxyProvider>& provider, std::chrono::milliseconds delay,
                 void (DNSProxyProvider::*operation)()) {
    dispatch::DispatchQueue::main().asyncAfter(delay, [weak = std::weak_ptr<DNSProxyProvider>(provider), operation] {
        if (auto self = weak.lock()) ((*self).*operation)();
    });
}

std::string sessionDescription(const std::shared_ptr<http::Session>& session) {
    return session ? session->description() : "nil";
}

// Whether the probe host's answer came whole, the only case in which its status
// decides: a transfer that failed, timed out or lost part of its body may hold the
// status line that came first, and that is no answer. A status outside the validated
// range and a body that is no JSON are told only of a whole answer.
bool answeredInFull(const http::DataResponse& response) {
    if (!response.response) return false;
    if (!response.error) return true;
    return response.error->code == http::Error::Code::unacceptableStatusCode ||
           response.error->code == http::Error::Code::responseSerializationFailed;
}

std::string bodyText(const std::optional<http::Bytes>& data) {
    if (!data) return {};
    const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
    if (velmora::dns::isValidUtf8(text)) return std::string(text);
    return "<" + std::to_string(text.size()) + " bytes, not UTF-8>";
}

}  // namespace

void DNSProxyProvider::startNetworkMonitor() {
    std::shared_ptr<Reachability> watch;
    try {
        watch = Reachability::make(&dispatch::DispatchQueue::main());
    } catch (const ReachabilityError&) {
        // Without a watch the probe cycle still runs; only network events are lost.
        connectionLogger().error("Unable to start probe/reachability monitor");
    }
    reachability_ = watch;
    if (watch) {
        std::weak_ptr<DNSProxyProvider> weak = weak_from_this();
        watch->setWhenReachable([weak](Reachability& reachability) {
            if (auto self = weak.lock()) self->handleReachable(reachability);
        });
        watch->setWhenUnreachable([weak](Reachability& reachability) {
            if (auto self = weak.lock()) self->handleUnreachable(reachability);
        });
        try {
            watch->startNotifier();
        } catch (const ReachabilityError&) {
            connectionLogger().error("Unable to start probe/reachability monitor");
        }
    }
    scheduledProbeFired();
}

void DNSProxyProvider::handleReachable(Reachability& reachability) {
    const auto connection = reachability.connection();
    if (connection == Reachability::Connection::wifi) {
        connectionLogger().debug("Network event, Reachable via WiFi");
        clearSystemDNSCache();
    } else if (connection == Reachability::Connection::cellular) {
        connectionLogger().debug("Network event, Reachable via Cellular");
    }
    // A probe already scheduled goes as the event's; one in flight is followed by it.
    if (probeStep_ == ProbeStep::none) scheduleProbe(eventProbeDelay, &DNSProxyProvider::fireProbeAfterEvent);
    if (probeStep_ == ProbeStep::inFlight) probeAfterAnswer_ = true;
}

void DNSProxyProvider::handleUnreachable(Reachability&) {
    connectionLogger().debug("Network event, Not reachable!");
}

void DNSProxyProvider::fireProbeAfterEvent() {
    probeLogger().debug("Network event, firing probe now");
    sendSafeNetworkProbe();
}

void DNSProxyProvider::scheduledProbeFired() {
    probeLogger().debug("Scheduled safe network probe fired");
    // A probe scheduled or in flight answers for this one too.
    if (probeStep_ == ProbeStep::none) sendSafeNetworkProbe();
    afterOnMain(shared_from_this(), probeInterval, &DNSProxyProvider::scheduledProbeFired);
}

void DNSProxyProvider::scheduleProbe(std::chrono::milliseconds delay, void (DNSProxyProvider::*step)()) {
    probeStep_ = ProbeStep::scheduled;
    afterOnMain(shared_from_this(), delay, step);
}

void DNSProxyProvider::sendSafeNetworkProbe() {
    const http::HTTPHeaders headers{{"Connection", "close"}};
    if (probeStep_ == ProbeStep::inFlight) return;  // its answer serves
    probeStep_ = ProbeStep::none;
    if (!alamofireProbeManager_) return;
    probeStep_ = ProbeStep::inFlight;
    std::weak_ptr<DNSProxyProvider> weak = weak_from_this();
    alamofireProbeManager_->request(probeURL, "GET", headers)->validate().responseJSON(
        [weak](const http::JSONResponse& response) {
            if (auto self = weak.lock()) self->handleProbeResponse(response);
        });
}

void DNSProxyProvider::setFiltering(bool on) {
    const bool changed = on != filtering_;
    filtering_ = on;
    verdictKnown_ = true;
    if (changed && filteringObserver_) filteringObserver_(on);
    completeStarts();
}

void DNSProxyProvider::completeOnceRoadKnown(StartCompletion completion) {
    if (verdictKnown_ || probeStep_ == ProbeStep::none) return completion(std::nullopt);
    // Before the probe's first verdict, which is on its way, every query would pass
    // through unfiltered, also where filtering is due: the system holds queries until
    // the start completes.
    startsAwaitingVerdict_.push_back(std::move(completion));
    if (startsAwaitingVerdict_.size() == 1)
        afterOnMain(shared_from_this(), firstVerdictWait, &DNSProxyProvider::completeStarts);
}

void DNSProxyProvider::completeStarts() {
    for (auto& completion : std::exchange(startsAwaitingVerdict_, {})) completion(std::nullopt);
}

void DNSProxyProvider::handleProbeResponse(const http::JSONResponse& response) {
    probeStep_ = ProbeStep::none;
    const bool networkChanged = std::exchange(probeAfterAnswer_, false);
    if (!answeredInFull(response)) {
        probeLogger().debug("Probe sent but no network, retrying in 500 ms (manager: %{public}s), (probe manager: %{public}s)",
                            sessionDescription(alamofireManager_), sessionDescription(alamofireProbeManager_));
        scheduleProbe(probeRetryDelay, &DNSProxyProvider::sendSafeNetworkProbe);
        setFiltering(true);
        return;
    }
    const auto status = std::to_string(response.response->statusCode);
    if (response.response->statusCode == 200) {
        probeLogger().debug("Probe returned: %{public}s, safe network", status);
        setFiltering(false);
    } else if (response.response->statusCode == 404) {
        probeLogger().debug("Probe returned: %{public}s - %{public}s", status, bodyText(response.data));
        setFiltering(false);
    } else {
        probeLogger().debug("Probe returned: %{public}s, unsafe network", status);
        setFiltering(true);
    }
    if (networkChanged) scheduleProbe(eventProbeDelay, &DNSProxyProvider::fireProbeAfterEvent);
}
