/*
 * Turns the host's command line, environment and files into what starts the DNS proxy, and governs
 * how the stop signals end it. Each argument is looked up in a table of value options, whose
 * handlers fill a HostArguments and stop parsing at the first bad value. The provider
 * configuration comes either from the saved preferences or from a file. A file is read as a
 * property list or, through a SAX reader that bounds depth and element count, as a JSON object of
 * text values. The stop signals are blocked first and then read through a signalfd on the asio
 * context; once one arrives, or the watch cannot be set up, they return to their default action.
 */
#include "Velmora/host/ExtensionHost.h"

#include "Velmora/shared/SharedIdentifiers.h"
#include "foundation/Bundle.h"
#include "log/Log.h"
#include "networkextension/DNSProxyManager.h"

#include <asio/ip/address.hpp>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace {

bool parseListen(const std::string& text, HostArguments& arguments) {
    // ADDRESS:PORT, [IPv6]:PORT, or a bare ADDRESS (port 53).
    std::string address = text;
    std::string port;
    if (text.starts_with("[")) {
        auto close = text.find(']');
        if (close == std::string::npos) return false;
        address = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return false;
            // Skips the "]:" pair, so "[::1]:53" yields "53".
            port = text.substr(close + 2);
        }
    } else if (auto colon = text.rfind(':'); colon != std::string::npos && text.find(':') == colon) {
        address = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // Refuses text such as ":53" or "[]:53".
    if (address.empty()) return false;
    arguments.listenAddress = address;
    if (!port.empty()) {
        unsigned value = 0;
        auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The whole port must be digits: "53x", "-1" and "70000" are all refused.
        if (failure != std::errc() || end != port.data() + port.size() || value > 65535) return false;
        arguments.listenPort = static_cast<std::uint16_t>(value);
    }
    return true;
}

// What each option that takes a value does with it; false when the value is bad.
struct ValueOption {
    std::string_view flag;
    bool (*take)(const std::string& value, HostArguments& arguments);
};

// The flags that consume the next argument. Any other flag is unknown unless parseHostArguments
// handles it itself.
const ValueOption valueOptions[] = {
    {"--listen", parseListen},
    {"--resolver",
     [](const std::string& text, HostArguments& into) {
         std::error_code notAddress;
         asio::ip::make_address(text, notAddress);
         into.resolver = text;
         // The text is stored before the check. A non-IP value still returns false, so
         // parseHostArguments stops with an error.
         return !notAddress;
     }},
    {"--config", [](const std::string& text, HostArguments& into) { into.configFile = text; return true; }},
    {"--resolve",
     [](const std::string& text, HostArguments& into) {
         // Repeatable: each value is appended in command-line order.
         into.resolveOverrides.push_back(text);
         return true;
     }},
    {"--cacert", [](const std::string& text, HostArguments& into) { into.caBundle = text; return true; }},
    {"--user", [](const std::string& text, HostArguments& into) { into.user = text; return true; }},
};

// Linear search. Returns nullptr for flags that take no value and for unknown flags.
const ValueOption* valueOption(std::string_view flag) {
    for (const ValueOption& option : valueOptions)
        if (option.flag == flag) return &option;
    return nullptr;
}

// The same three signals that the other signal functions reset one by one, kept in a single set
// for masking and signalfd.
sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, number);
    return signals;
}

// From now on a stop signal ends the process at once, as it would unblocked; one
// already pending ends it here. The calling thread is the one left to take them.
void letStopSignalsEndTheProcess() {
    // The action is reset before unblocking, so a signal that is already pending terminates the
    // process rather than reaching a handler or being ignored.
    for (int number : {SIGTERM, SIGINT, SIGHUP}) std::signal(number, SIG_DFL);
    const sigset_t signals = stopSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

// Reads a JSON configuration while it is parsed, keeping only the text values of the
// top object: nesting and elements are counted on the way, and the parse stops at a
// limit, so that no text makes it build more than the file holds.
class JsonConfigurationReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // Holds only the string values found directly in the top object.
    ne::ProviderConfiguration configuration;
    std::string refusal;                    // why the text is refused; empty when it is not
    std::optional<std::string> notTextKey;  // the first key whose value is not text

    // Each non-text scalar still counts toward the element limit. At depth 1 it marks its key as
    // not text.
    bool null() override { return value(Kind::other); }
    bool boolean(bool) override { return value(Kind::other); }
    bool number_integer(number_integer_t) override { return value(Kind::other); }
    bool number_unsigned(number_unsigned_t) override { return value(Kind::other); }
    bool number_float(number_float_t, const string_t&) override { return value(Kind::other); }
    bool binary(binary_t&) override { return value(Kind::other); }
    bool string(string_t& text) override {
        if (!value(Kind::text)) return false;
        // Strings inside nested values are counted but not kept. A repeated top key ends with its
        // last text value.
        if (depth_ == 1) configuration[key_] = std::move(text);
        return true;
    }
    bool start_object(std::size_t) override { return value(Kind::object) && enter(); }
    // Arrays are Kind::other, so a top-level array is refused and an array value marks its key as
    // not text.
    bool start_array(std::size_t) override { return value(Kind::other) && enter(); }
    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }
    bool key(string_t& name) override {
        // Only top-level keys are remembered, so keys inside a nested object never replace the key
        // that owns it.
        if (depth_ == 1) key_ = name;
        // Keys count as elements as well as values.
        return count();
    }
    // Returning false ends sax_parse, so the refusal set here is the last word.
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& failure) override {
        // What follows the exception's name: "parse error at line L, column C: ...".
        const std::string_view what = failure.what();
        const auto name = what.find("] ");
        return refuse("JSON " + std::string(name == std::string_view::npos ? what : what.substr(name + 2)));
    }

private:
    enum class Kind { text, object, other };

    // The top value is the configuration object; the values in it are text.
    bool value(Kind kind) {
        if (!count()) return false;
        // Depth 0 means the document's own value, which must be an object.
        if (depth_ == 0 && kind != Kind::object) return refuse("not a JSON object");
        // Only the first offending key is kept, so the reported key is the earliest in the text.
        if (depth_ == 1 && kind != Kind::text && !notTextKey) notTextKey = key_;
        return true;
    }
    bool count() {
        // The count starts at zero, so the parse fails on the element after the limit, with
        // elements_ equal to the limit plus one.
        return ++elements_ <= foundation::maxPropertyListElements ||
               refuse("JSON with " + foundation::tooManyElementsReason());
    }
    bool enter() {
        // The top object raises depth_ to 1. No matching leave is needed after a refusal, because
        // parsing has stopped.
        return ++depth_ <= foundation::maxPropertyListDepth || refuse("JSON " + foundation::tooDeepReason());
    }
    bool leave() {
        --depth_;
        return true;
    }
    bool refuse(std::string reason) {
        refusal = std::move(reason);
        return false;
    }

    std::size_t depth_ = 0;
    std::size_t elements_ = 0;
    std::string key_;
};

// Falls back to the shared identifier when the main bundle gives no string for CFBundleIdentifier.
std::string ownBundleIdentifier() {
    auto value = foundation::Bundle::main().objectForInfoDictionaryKey("CFBundleIdentifier");
    const std::string* text = value ? value->string() : nullptr;
    return text ? *text : shared::extensionBundleIdentifier;
}

}  // namespace

HostArguments parseHostArguments(int argc, const char* const* argv) {
    HostArguments arguments;
    for (int i = 1; i < argc && !arguments.error; ++i) {
        const std::string flag = argv[i];
        const ValueOption* option = valueOption(flag);
        arguments.errorAt = i;
        if (flag == "--help" || flag == "-h") {
            arguments.help = true;
        } else if (flag == "--version") {
            arguments.version = true;
        } else if (!option) {
            arguments.error = "unknown option " + flag;
        } else if (i + 1 == argc) {
            arguments.error = flag + " needs a value";
        } else if (const std::string value = argv[++i]; !option->take(value, arguments)) {
            arguments.error = "bad " + flag + " " + value;
        } else {
            arguments.given[flag] = i - 1;
        }
    }
    return arguments;
}

std::string hostUsage(const std::string& program) {
    return "Usage: " + program + " [options]\n"
           "Runs the Velmora DNS proxy extension as the system would: answers DNS queries on UDP,\n"
           "declines TCP, and starts the proxy with the provider configuration of the saved DNS\n"
           "proxy preferences (<state>/System/DNSProxy.plist) when they enable this extension,\n"
           "else with the configuration file given by --config.\n"
           "\n"
           "Options:\n"
           "  --listen ADDRESS[:PORT]  where to answer DNS on UDP and TCP (default 127.0.0.1:53);\n"
           "                           sockets handed over by systemd (LISTEN_FDS) are taken instead\n"
           "  --resolver ADDRESS       the upstream DNS server (an IP address): the system-assigned\n"
           "                           resolver for passthrough queries, and where the host looks\n"
           "                           up the names it connects to that /etc/hosts does not hold\n"
           "                           (default: first nameserver of /etc/resolv.conf that is not\n"
           "                           this proxy itself, followed while the file changes)\n"
           "  --config FILE            provider configuration, a property list or JSON object of\n"
           "                           deviceName, serverAddress, macAddress, deviceId, userName,\n"
           "                           region and bypassDomains\n"
           "  --resolve HOST:PORT:ADDR connect to ADDR for HOST:PORT (repeatable; for tests)\n"
           "  --cacert FILE            trust the certificate authorities in FILE (for tests)\n"
           "  --user NAME              once listening, run as NAME and its group, with no\n"
           "                           capability; the state folder must be NAME's\n"
           "  --version                show the version\n"
           "  --help                   show this text\n"
           "\n"
           "Environment:\n"
           "  BRIMVALE_STATE_DIR       state folder (default $XDG_STATE_HOME/brimvale or\n"
           "                           ~/.local/state/brimvale)\n"
           "  BRIMVALE_LOG_LEVEL       debug, info (default) or error\n"
           "  BRIMVALE_RESOLVE         comma-separated --resolve entries\n"
           "  BRIMVALE_CA_BUNDLE       as --cacert\n"
           "  BRIMVALE_SYSTEM_SOCKET   where to serve apps the preferences and settings (a socket\n"
           "                           systemd hands over is taken instead)\n"
           "  NOTIFY_SOCKET            systemd's: told when the host is ready, the road of the\n"
           "                           queries, and when it stops\n"
           "\n"
           "SIGTERM, SIGINT or SIGHUP stops the proxy and ends the process.\n"
           "\n"
           "As the machine's DNS it runs under systemd: velmora.socket binds 127.0.0.1:53 and\n"
           "starts velmora.service, whose options are VELMORA_OPTIONS=\"...\" in " +
           std::string(optionsFile) + "\n"
           "(then: systemctl restart velmora); velmora@ADDRESS.service binds ADDRESS itself.\n"
           "A start error is said once, at error priority (journalctl -u velmora -p err); until\n"
           "it is mended the service answers every query with SERVFAIL.\n";
}

// A line sets the name when, after leading blanks and an optional "export ", it reads NAME=. "
// export VELMORA_OPTIONS=x" matches. "VELMORA_OPTIONSX=1" and "#VELMORA_OPTIONS=" do not. A file
// that cannot be opened yields false.
bool optionsFileSets(std::string_view name, const std::filesystem::path& file) {
    std::ifstream lines(file);
    for (std::string line; std::getline(lines, line);) {
        std::string_view assignment(line);
        // On a blank line find_first_not_of gives npos, and the min clamps it so the view becomes
        // empty.
        assignment.remove_prefix(std::min(assignment.find_first_not_of(" \t"), assignment.size()));
        if (assignment.starts_with("export ")) assignment.remove_prefix(7);
        if (assignment.starts_with(name) && assignment.substr(name.size()).starts_with('=')) return true;
    }
    return false;
}

std::string optionsOrigin(int argc, const char* const* argv, int at) {
    // Split at white space, as systemd splits it.
    std::istringstream split(std::getenv("VELMORA_OPTIONS") ? std::getenv("VELMORA_OPTIONS") : "");
    const std::vector<std::string> words{std::istream_iterator<std::string>(split), {}};
    const int first = argc - static_cast<int>(words.size());
    if (words.empty() || first < 1 || at < first || !std::equal(words.begin(), words.end(), argv + first))
        return "from the command line";
    if (optionsFileSets("VELMORA_OPTIONS", optionsFile)) return std::string("from VELMORA_OPTIONS in ") + optionsFile;
    return "from VELMORA_OPTIONS of the host's environment";
}

void warnOfUnknownVariables() {
    // Each VELMORA_-prefixed variable other than VELMORA_OPTIONS is reported. The message says
    // whether the options file sets it too.
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view entry(*variable);
        const std::string name(entry.substr(0, entry.find('=')));
        if (!name.starts_with("VELMORA_") || name == "VELMORA_OPTIONS") continue;
        if (optionsFileSets(name, optionsFile))
            ne::hostLogger().error("Ignored the variable %{public}s: the only one the host reads from %{public}s is "
                                   "VELMORA_OPTIONS",
                                   name, optionsFile);
        else
            ne::hostLogger().error("Ignored the variable %{public}s of the host's environment: the only one the host "
                                   "reads is VELMORA_OPTIONS",
                                   name);
    }
}

// The first 0xEF 0xBB 0xBF is removed, then the format is chosen. "bplist" marks a binary property
// list and a first non-blank '<' marks an XML one. Anything else, including an empty file, goes to
// the JSON reader, which refuses what is not an object.
FileResult<ne::ProviderConfiguration> readConfigurationFile(const std::filesystem::path& file) {
    auto refuse = [&](const std::string& reason) { return FileError{file.string() + ": " + reason}; };
    foundation::ReadError readError;
    const auto text = foundation::readFileWithinLimit(file, &readError);
    if (!text) return FileError{readError.message};
    // Every value is text; anything else is refused by name rather than dropped.
    auto notText = [&](const std::string& key) { return refuse("the value of \"" + key + "\" is not text"); };
    // Editors may begin a UTF-8 file with a byte-order mark, which the property-list
    // reader does not take.
    std::string_view content = *text;
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
    const auto start = content.find_first_not_of(" \t\r\n");
    if (!content.starts_with("bplist") && (start == std::string_view::npos || content[start] != '<')) {
        JsonConfigurationReader reader;
        nlohmann::json::sax_parse(content, &reader);
        if (!reader.refusal.empty()) return refuse(reader.refusal);
        if (reader.notTextKey) return notText(*reader.notTextKey);
        // A refusal outranks a non-text value, so a too-deep file reports its depth even if it
        // also holds a number.
        return std::move(reader.configuration);
    }
    std::string reason;
    auto plist = foundation::parsePropertyList(content, &reason);
    if (!plist) return refuse(reason);
    if (!plist->dictionary()) return refuse("not a property-list dictionary");
    ne::ProviderConfiguration configuration;
    // The first non-string value met in the dictionary's iteration order is the one named in the
    // error.
    for (const auto& [key, value] : *plist->dictionary()) {
        const std::string* entry = value.string();
        if (!entry) return notText(key);
        configuration[key] = *entry;
    }
    return configuration;
}

// Copies each text value into a dictionary stored under the shared vendor-data key.
foundation::Dictionary startOptions(const ne::ProviderConfiguration& configuration) {
    foundation::Dictionary vendorData;
    for (const auto& [key, value] : configuration) vendorData[key] = value;
    return foundation::Dictionary{{shared::vendorDataKey, std::move(vendorData)}};
}

// An unreadable preferences file is an error. A disabled proxy, a missing configuration or another
// provider's bundle identifier each give an empty optional rather than an error.
FileResult<std::optional<foundation::Dictionary>> optionsFromPreferences(const std::filesystem::path& preferencesFile) {
    auto preferences = ne::readDNSProxyPreferences(preferencesFile);
    if (!preferences) return FileError{preferences.error().reason};
    if (!preferences->enabled || !preferences->providerConfiguration ||
        preferences->providerBundleIdentifier != ownBundleIdentifier()) {
        return std::optional<foundation::Dictionary>{};
    }
    return std::optional<foundation::Dictionary>(startOptions(*preferences->providerConfiguration));
}

// Blocks in the calling thread; threads created afterwards inherit the mask. It must come before
// StopSignalWatch, since signalfd only reports blocked signals.
void blockStopSignals() {
    const sigset_t signals = stopSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A blocked signal that is ignored is dropped, not kept pending.
    for (int number : {SIGTERM, SIGINT, SIGHUP}) std::signal(number, SIG_DFL);
}

// Reads a single signal. The handler does not re-arm, and after the first signal the default
// action is restored, so a later signal ends the process. The callback captures this, so the watch
// must outlive the pending read.
StopSignalWatch::StopSignalWatch(asio::io_context& context, std::function<void(int signal)> stop)
    : signals_(context) {
    const sigset_t signals = stopSignals();
    const int fd = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    // errno is captured at once, before any later call can change it.
    std::error_code failure(fd < 0 ? errno : 0, std::system_category());
    // assign can fail too. That case takes the same path, closing the descriptor the watch never
    // took.
    if (!failure) signals_.assign(fd, failure);
    if (failure) {
        if (fd >= 0) ::close(fd);
        ne::hostLogger().error("Cannot watch the stop signals (%{public}s): they end the process at once",
                           failure.message());
        letStopSignalsEndTheProcess();
        return;
    }
    signals_.async_read_some(asio::buffer(&received_, sizeof received_),
                             [this, stop = std::move(stop)](const std::error_code& error, std::size_t size) {
                                 if (error || size != sizeof received_) return;
                                 // Should the stop hang, the next signal still ends the process.
                                 letStopSignalsEndTheProcess();
                                 // ssi_signo carries the number of the signal that was read, such
                                 // as SIGTERM.
                                 stop(static_cast<int>(received_.ssi_signo));
                             });
}
