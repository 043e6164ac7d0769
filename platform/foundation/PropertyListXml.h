#pragma once
// The XML form of a property list as libplist reads it (its xplist.c, alike from 2.2 to
// 2.6), followed before libplist reads it so that its limits are checked on exactly what
// libplist will build: the same tags, attributes with quoted ">" in them, comments,
// CDATA sections, processing instructions and DOCTYPE declarations. Internal to
// PropertyList.cpp.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// Whether a text keeps to the limits on nesting, elements, a dictionary's keys and (a
// binary list's, as built) octets; `unreadable` when its structure cannot be followed.
enum class Shape { within, tooDeep, tooManyElements, tooManyKeys, tooLarge, unreadable };

struct XmlCheck {
    Shape shape = Shape::within;
    // The text with its strings and keys cut into short parts where they hold entities
    // (see PropertyListXml.cpp); absent when none needed it.
    std::optional<std::string> cut;
};

// Counts nesting, elements and the keys of each dictionary no further than one past a limit, as libplist would
// build them, and up to where libplist stops reading: its top element closed, or a
// fault it refuses, which is then `unreadable`.
XmlCheck checkXml(std::string_view text);

}  // namespace foundation
