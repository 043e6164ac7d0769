#pragma once
// Starts, restarts and stops the provider as the system does. It starts with the saved
// DNS proxy preferences when they enable this extension, else with the --config file;
// each change of the preferences restarts it by the same rule, or stops it when neither
// gives a configuration any more; queries wait for each start. The first stop signal
// stops reading queries, lets those already read end, stops the provider and then ends
// the main loop. It tells `status` whether the provider runs after each start's outcome
// and each stop. Lives on the main queue, and from construction until that loop has ended.

#include "Velmora/host/ExtensionHost.h"
#include "Velmora/host/ServiceManager.h"
#include "networkextension/DNSProxyManager.h"

#include <optional>

class ProviderLifecycle {
public:
    ProviderLifecycle(ne::ProviderHost& host, std::optional<ne::ProviderConfiguration> fileConfiguration,
                      ServiceStatus& status);
    ProviderLifecycle(const ProviderLifecycle&) = delete;
    ProviderLifecycle& operator=(const ProviderLifecycle&) = delete;

private:
    // What to start the provider with: the preferences' configuration, else the file's;
    // none when neither gives one.
    std::optional<foundation::Dictionary> configured();
    void start();
    void preferencesChanged();
    void stopAndEnd();
    void started(std::optional<ne::ProviderError> error);
    void notStarted();

    ne::ProviderHost& host_;
    ServiceStatus& status_;
    const std::optional<ne::ProviderConfiguration> fileConfiguration_;
    bool started_ = false;  // a start was asked for, and no stop since
    // Watched before the first start, so that no change after its read goes unseen.
    ne::PreferencesWatch preferences_;
    StopSignalWatch signals_;
};
