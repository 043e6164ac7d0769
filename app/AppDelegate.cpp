/*
 * Turns on the DNS proxy at each launch through a chain of asynchronous callbacks. Loading the
 * proxy manager's preferences leads to building its configuration from the settings store, seeding
 * or recovering that store first. Saving follows only once the configuration is set, and a save
 * refused for lack of permission shows an alert. Each completion captures shared_from_this(), so
 * the delegate must already be owned by a shared_ptr when enableDNSProxy runs; otherwise
 * shared_from_this() throws std::bad_weak_ptr.
 */
#include "AppDelegate.h"

#include "AppLog.h"
#include "dispatch/Dispatch.h"

namespace app {

AppDelegate::AppDelegate(std::shared_ptr<ne::DNSProxyManager> manager)
    : defaults_(openSettingsStore()), manager_(std::move(manager)) {}

bool AppDelegate::didFinishLaunching(ui::Application&) {
    enableDNSProxy();
    return true;
}

ui::SceneConfiguration AppDelegate::configurationForConnectingSceneSession(ui::Application&,
                                                                           const ui::SceneSession& session) {
    return {sceneConfigurationName, session.role};
}

void AppDelegate::enableDNSProxy() {
    manager_->loadFromPreferences(
        [self = shared_from_this()](const std::optional<ne::ManagerError>& error) { self->handleLoadResult(error); });
    appLogger().info("Network extension enabled for bundle Id: %s, app group Id: %s", shared::extensionBundleIdentifier,
                     shared::appGroupSuite);
}

std::optional<ProviderConfiguration> AppDelegate::loadOrSeedConfiguration() {
    foundation::StoreError error;
    auto stored = defaults_.loadSettled(&error);
    if (!stored && error.kind == foundation::StoreError::Kind::corrupt) {
        // Copied now because moveCorruptFileAside writes into the same error, which would replace
        // the message.
        const std::string corruption = error.message;
        if (auto aside = defaults_.moveCorruptFileAside(&error)) {
            appConfigLogger().error("Corrupt settings store moved aside to %{public}s (%{public}s)", aside->string(),
                                    corruption);
            // Counts as an empty store, so the fresh-install seeding below runs.
            stored.emplace();
        }
    }
    // Reached by any failure other than a corrupt store, or by a corrupt store that could not be
    // moved aside; the logged message is then from the last failing call.
    if (!stored) {
        // No fresh install: seeding would overwrite what could not be read.
        appConfigLogger().error("Cannot use the settings store: %{public}s", error.message);
        return std::nullopt;
    }
    // Only the server address decides fresh install; other keys that are missing are left
    // unseeded.
    if (stored->contains(shared::key::serverAddress)) {
        appConfigLogger().info("Loading config from previosuly persisted user defaults");
    } else {
        appConfigLogger().info("Fresh install, loading config from pre-canned defaults");
        foundation::Dictionary seeds;
        for (const auto& [key, seed] : configurationKeys) seeds[key] = seed;
        // A failed seed is logged but not fatal: loadProviderConfiguration still reports each
        // missing key as its seed.
        if (!defaults_.update(seeds, {}, &error))
            appConfigLogger().error("Failed to seed the settings store: %{public}s", error.message);
    }
    // Reads through its own process-wide store, not defaults_.
    return loadProviderConfiguration();
}

bool AppDelegate::configureProxyManager() {
    auto configuration = loadOrSeedConfiguration();
    if (!configuration) return false;
    // These fields change the manager in memory only; nothing persists until saveToPreferences.
    manager_->localizedDescription = proxyDescription;
    auto protocol = std::make_shared<ne::DNSProxyProviderProtocol>();
    protocol->providerBundleIdentifier = shared::extensionBundleIdentifier;
    protocol->providerConfiguration = std::move(configuration);
    manager_->providerProtocol = protocol;
    manager_->enabled = true;
    return true;
}

void AppDelegate::handleLoadResult(const std::optional<ne::ManagerError>& error) {
    if (error) {
        appLogger().error("Error loading preferences when updating: %{public}s", optionalDescription(*error));
        return;
    }
    // Without a configuration the saved preferences stay as they are.
    if (!configureProxyManager()) return;
    // Reached only after a successful load and a configured manager.
    manager_->saveToPreferences(
        [self = shared_from_this()](const std::optional<ne::ManagerError>& error) { self->handleSaveResult(error); });
}

void AppDelegate::handleSaveResult(const std::optional<ne::ManagerError>& error) {
    if (!error) {
        appLogger().info("Saved preferences");
    } else if (error->code == ne::errorCodePermissionDenied) {
        appLogger().error(
            "Failed to load configuration as DNS entilement is not enabled for this device. Supervision required.");
        showFilteringDisabledAlert();
    } else {
        appLogger().error("Error saving preferences: %{public}s", optionalDescription(*error));
    }
}

void AppDelegate::showFilteringDisabledAlert() {
    auto alert = std::make_shared<ui::AlertController>(
        "Filtering Disabled",
        "To enable content filtering, this device must be enrolled with your school's Mobile Device Management "
        "system. Please contact your administrator.",
        ui::AlertControllerStyle::alert);
    alert->addAction({"OK", ui::AlertActionStyle::defaultStyle, nullptr});
    // The presentation is posted to the main queue.
    dispatch::DispatchQueue::main().async([alert] { presentOnRootViewController(alert); });
}

void AppDelegate::presentOnRootViewController(std::shared_ptr<ui::ViewController> controller) {
    ui::Window* keyWindow = ui::Application::shared().keyWindow();
    // With no key window the alert is dropped without a log.
    if (!keyWindow) return;
    if (auto root = keyWindow->rootViewController()) root->present(std::move(controller), true);
}

}  // namespace app
