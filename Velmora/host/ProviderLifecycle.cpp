/*
 * Keeps the provider's start, restarts and stop on the main queue. The constructor sets up the
 * preferences watch and the signal watch, then calls start. start asks configured for options,
 * then either starts the provider or takes the not-started path. Every outcome reaches
 * ServiceStatus through started or notStarted. started_ decides whether a change of preferences
 * starts the provider afresh or restarts it.
 */
#include "Velmora/host/ProviderLifecycle.h"

#include "dispatch/Dispatch.h"

namespace {

void logStartOutcome(std::optional<ne::ProviderError> error) {
    if (error)
        ne::hostLogger().error("Proxy start failed: %{public}s", error->localizedDescription);
    else
        ne::hostLogger().info("Proxy started");
}

void logUnreadablePreferences(const std::string& reason) {
    ne::hostLogger().error("Cannot read the DNS proxy preferences: %{public}s", reason);
}

dispatch::DispatchQueue& mainQueue() { return dispatch::DispatchQueue::main(); }

}  // namespace

ProviderLifecycle::ProviderLifecycle(ne::ProviderHost& host, std::optional<ne::ProviderConfiguration> fileConfiguration,
                                     ServiceStatus& status)
    : host_(host), status_(status), fileConfiguration_(std::move(fileConfiguration)),
      preferences_(
          ne::dnsProxyPreferencesPath(), [this](const auto&) { preferencesChanged(); },
          [](const ne::ManagerError& error) { logUnreadablePreferences(error.reason); }),
      signals_(mainQueue().context(), [this](int) { stopAndEnd(); }) {
    // Runs last, once every member exists, because the callbacks of both watches call back into
    // this object.
    start();
}

std::optional<foundation::Dictionary> ProviderLifecycle::configured() {
    // An unreadable preferences file is only logged and treated as giving nothing. A file that
    // enables nothing does the same, so the --config file still applies in both cases.
    auto fromPreferences = optionsFromPreferences(ne::dnsProxyPreferencesPath());
    if (!fromPreferences) logUnreadablePreferences(fromPreferences.error().reason);
    if (fromPreferences && *fromPreferences) return std::move(**fromPreferences);
    if (fileConfiguration_) return startOptions(*fileConfiguration_);
    return std::nullopt;
}

void ProviderLifecycle::start() {
    auto options = configured();
    // Records that a start was asked for, not that it succeeded: after a failed start the next
    // change restarts rather than starts.
    started_ = options.has_value();
    if (!started_) return notStarted();
    host_.startProvider(std::move(options), [this](std::optional<ne::ProviderError> error) { started(error); });
}

void ProviderLifecycle::notStarted() {
    ne::hostLogger().info("DNS proxy not enabled in the preferences and no --config given; not started");
    // Told after the listeners' first task, as a start's outcome would be.
    mainQueue().async([this] { status_.providerRunning(false); });
}

void ProviderLifecycle::started(std::optional<ne::ProviderError> error) {
    logStartOutcome(error);
    status_.providerRunning(!error);
}

void ProviderLifecycle::preferencesChanged() {
    // Nothing runs that needs stopping, so a change is just another start attempt.
    if (!started_) return start();
    ne::hostLogger().info("DNS proxy preferences changed; stopping the proxy");
    auto options = configured();
    started_ = options.has_value();
    if (started_) {
        // Queries wait for the start that follows the stop, rather than go unfiltered;
        // the status says the road they wait for until the start's outcome.
        host_.restartProvider(ne::ProviderStopReason::configurationDisabled, std::move(options),
                              [this](std::optional<ne::ProviderError> error) { started(error); });
        return;
    }
    // Told at once. The not-started log and its second, unchanged status come only after the stop
    // completes, posted back to the main queue.
    status_.providerRunning(false);
    host_.stopProvider(ne::ProviderStopReason::configurationDisabled,
                       [this] { mainQueue().async([this] { notStarted(); }); });
}

void ProviderLifecycle::stopAndEnd() {
    status_.stopping();
    // The provider is stopped only after the host has let the queries already read end. The main
    // loop is ended from the main queue after that stop.
    host_.drain([this] {
        host_.stopProvider(ne::ProviderStopReason::userInitiated,
                           [] { mainQueue().async([] { dispatch::stopMain(); }); });
    });
}
