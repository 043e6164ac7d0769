/*
 * Frames and reads the settings socket's messages. framed prefixes a serialized property-list
 * dictionary with its size as four big-endian octets, and lengthOf reads that size back from a
 * header. parsed turns a body into a dictionary, and dictionaryAt and textAt read its entries.
 */
#include "networkextension/SettingsMessages.h"

namespace ne::settings {

using foundation::Dictionary;

std::string framed(const Dictionary& message) {
    const std::string text = foundation::serializePropertyList(foundation::Value(message));
    // The size is taken as 32 bits, most significant octet first. For example, 300 octets gives
    // the header 00 00 01 2C.
    const auto size = static_cast<std::uint32_t>(text.size());
    std::string frame{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                      static_cast<char>(size)};
    return frame + text;
}

std::uint32_t lengthOf(const std::array<std::uint8_t, 4>& header) {
    return std::uint32_t{header[0]} << 24 | std::uint32_t{header[1]} << 16 | std::uint32_t{header[2]} << 8 | header[3];
}

std::optional<Dictionary> parsed(std::string_view text, std::string* error) {
    auto value = foundation::parsePropertyList(text, error);
    Dictionary* dictionary = value ? std::get_if<Dictionary>(&*value) : nullptr;
    // A property list that parses but is not a dictionary gets its own reason. When parsing fails,
    // `error` stays as the parser set it.
    if (value && !dictionary && error) *error = "not a property-list dictionary";
    return dictionary ? std::optional<Dictionary>(std::move(*dictionary)) : std::nullopt;
}

const Dictionary* dictionaryAt(const Dictionary& message, std::string_view key) {
    auto found = message.find(key);
    // Null when the key is absent; otherwise whatever the value's dictionary() gives.
    return found == message.end() ? nullptr : found->second.dictionary();
}

std::string textAt(const Dictionary& message, std::string_view key) {
    auto found = message.find(key);
    const std::string* text = found == message.end() ? nullptr : found->second.string();
    return text ? *text : std::string();
}

}  // namespace ne::settings
