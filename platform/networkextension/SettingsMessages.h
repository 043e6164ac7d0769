#pragma once
// The messages of the system's settings socket (SystemSettings.h), as both ends frame
// and read them: a property-list dictionary, sent as its length (4 octets, big-endian)
// and its XML text. Both ends keep one bound, so that the host never answers what the
// app would refuse.

#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ne::settings {

// A request or an answer, either way. An answer holds a saved store or the preferences
// one level deeper than their file (a tab more on each of its lines, which makes it at
// most half as long again), so whatever a save may store is answered whole; and a
// request this long is read in a millisecond or two.
inline constexpr std::uint32_t largestMessage = 128 << 10;
static_assert(largestMessage >= 2 * foundation::maxSettingsStoreBytes + 4096);

std::string framed(const foundation::Dictionary& message);
std::uint32_t lengthOf(const std::array<std::uint8_t, 4>& header);
// Absent unless the text holds a property-list dictionary, with the reason in `error`
// (the bound it passes, when it does).
std::optional<foundation::Dictionary> parsed(std::string_view text, std::string* error = nullptr);

const foundation::Dictionary* dictionaryAt(const foundation::Dictionary& message, std::string_view key);
// The text at `key`; empty when there is none.
std::string textAt(const foundation::Dictionary& message, std::string_view key);

}  // namespace ne::settings
