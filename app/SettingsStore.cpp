/*
 * Opens the app-group suite through the system settings storage and turns it into the seven-text
 * provider configuration.
 */
#include "SettingsStore.h"

#include "networkextension/SystemSettings.h"

namespace app {

foundation::UserDefaults openSettingsStore(const std::string& suite) {
    return foundation::UserDefaults(suite, ne::systemSettingsStorage(suite));
}

bool hasStoredValue(std::string_view key, const foundation::UserDefaults& store) {
    return store.object(key).has_value();
}

ProviderConfiguration loadProviderConfiguration() {
    // Opened once, on the first call; later calls reuse it.
    static const foundation::UserDefaults sharedDefaults = openSettingsStore();
    const foundation::Dictionary stored = sharedDefaults.dictionaryRepresentation();  // one read for all keys
    ProviderConfiguration configuration;
    for (const auto& [key, seed] : configurationKeys) {
        auto found = stored.find(key);
        // A region stored as a number has no text value, so it reads as "syd-1".
        configuration[key] = (found == stored.end() ? std::nullopt : foundation::textValue(found->second)).value_or(seed);
    }
    return configuration;
}

}  // namespace app
