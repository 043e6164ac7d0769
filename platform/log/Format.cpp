/*
 * Expands printf-style format strings for the log, honouring privacy markers. Arg keeps one value
 * and its kind, and its accessors convert it to whatever a conversion asks for. format() walks the
 * string, reads an optional "{...}" marker, the flags and the conversion character, skips any
 * length modifier and hands one argument to convert(). convert() decides whether the value is
 * shown and prints it through printfOne.
 */
#include "log/Log.h"

#include <cstdio>

namespace oslog {

std::int64_t Arg::integer() const {
    switch (kind_) {
    case Kind::integer: return integer_;
    case Kind::unsignedInteger: return static_cast<std::int64_t>(unsigned_);
    // Truncates toward zero, so 2.9 gives 2; a text argument gives 0.
    case Kind::real: return static_cast<std::int64_t>(real_);
    case Kind::text: return 0;
    }
    return 0;
}

std::uint64_t Arg::unsignedInteger() const {
    // A negative integer converts modulo 2^64, so -1 becomes 18446744073709551615.
    return kind_ == Kind::unsignedInteger ? unsigned_ : static_cast<std::uint64_t>(integer());
}

double Arg::real() const {
    switch (kind_) {
    case Kind::real: return real_;
    case Kind::integer: return static_cast<double>(integer_);
    case Kind::unsignedInteger: return static_cast<double>(unsigned_);
    case Kind::text: return 0;
    }
    return 0;
}

namespace {

template <class T>
std::string printfOne(const std::string& format, T value) {
    char small[128];
    // snprintf returns the full length it needs even when it truncates. So a 200-character result
    // fails the check below, and is printed again into a 201-byte string whose terminator is then
    // cut off.
    int length = std::snprintf(small, sizeof small, format.c_str(), value);
    if (length < 0) return {};
    if (static_cast<size_t>(length) < sizeof small) return std::string(small, length);
    std::string large(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(large.data(), large.size(), format.c_str(), value);
    large.resize(static_cast<size_t>(length));
    return large;
}

std::string asText(const Arg& arg) {
    switch (arg.kind()) {
    case Arg::Kind::text: return std::string(arg.text());
    case Arg::Kind::integer: return std::to_string(arg.integer());
    case Arg::Kind::unsignedInteger: return std::to_string(arg.unsignedInteger());
    // %g prints at most six significant digits, so 0.5 gives "0.5".
    case Arg::Kind::real: return printfOne("%g", arg.real());
    }
    return {};
}

constexpr std::string_view kPrivate = "<private>";

// Expands one conversion. `flags` holds the flags, width and precision, `conversion`
// the final character.
std::string convert(const std::string& flags, char conversion, bool isPublic, bool isPrivate,
                    const Arg& arg) {
    switch (conversion) {
    case 's':
    case '@':
        // Strings and objects are shown only when marked public. Scalars are hidden only when
        // marked private.
        if (!isPublic) return std::string(kPrivate);
        // Without a width or precision the text is taken whole, a NUL in it included.
        if (flags.empty()) return asText(arg);
        return printfOne("%" + flags + "s", asText(arg).c_str());
    case 'd':
    case 'i':
        if (isPrivate) return std::string(kPrivate);
        // A text argument given to a numeric conversion is written as it stands, without flags.
        if (arg.kind() == Arg::Kind::text) return std::string(arg.text());
        return printfOne("%" + flags + "lld", static_cast<long long>(arg.integer()));
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        if (isPrivate) return std::string(kPrivate);
        if (arg.kind() == Arg::Kind::text) return std::string(arg.text());
        return printfOne("%" + flags + "ll" + conversion,
                         static_cast<unsigned long long>(arg.unsignedInteger()));
    case 'c':
        if (isPrivate) return std::string(kPrivate);
        return printfOne("%" + flags + "c", static_cast<int>(arg.integer()));
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
        if (isPrivate) return std::string(kPrivate);
        return printfOne("%" + flags + conversion, arg.real());
    default:
        return {};
    }
}

}  // namespace

std::string format(std::string_view fmt, std::initializer_list<Arg> args) {
    std::string out;
    out.reserve(fmt.size() + 32);
    auto next = args.begin();
    size_t i = 0;
    while (i < fmt.size()) {
        char c = fmt[i++];
        // A '%' at the very end of the string is copied as it is.
        if (c != '%' || i >= fmt.size()) {
            out += c;
            continue;
        }
        if (fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        bool isPublic = false;
        bool isPrivate = false;
        if (fmt[i] == '{') {
            size_t close = fmt.find('}', i);
            // A '{' with no closing brace ends the output at the '%'.
            if (close == std::string_view::npos) break;
            std::string_view marker = fmt.substr(i + 1, close - i - 1);
            // The markers are found as substrings, so both flags can be set at once.
            isPublic = marker.find("public") != std::string_view::npos;
            isPrivate = marker.find("private") != std::string_view::npos;
            i = close + 1;
        }
        std::string flags;
        while (i < fmt.size() && std::string_view("-+ #0123456789.*").find(fmt[i]) != std::string_view::npos) {
            // An asterisk is dropped and takes no argument.
            if (fmt[i] != '*') flags += fmt[i];
            ++i;
        }
        while (i < fmt.size() && std::string_view("hlqLzjt").find(fmt[i]) != std::string_view::npos) ++i;
        // A conversion cut short by the end of the string writes nothing more.
        if (i >= fmt.size()) break;
        char conversion = fmt[i++];
        // The conversion is still consumed when no argument is left, so it expands to nothing.
        if (next == args.end()) continue;
        out += convert(flags, conversion, isPublic, isPrivate, *next++);
    }
    return out;
}

}  // namespace oslog
