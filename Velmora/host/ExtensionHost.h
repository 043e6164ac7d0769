#pragma once
// The extension's host process: its command line, and how it decides what to start
// the provider with (the saved DNS proxy preferences, else a configuration file).

#include "networkextension/ProviderHost.h"

#include <asio/posix/stream_descriptor.hpp>
#include <sys/signalfd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct HostArguments {
    std::string listenAddress = "127.0.0.1";
    std::uint16_t listenPort = net::dnsPort;
    std::optional<std::string> resolver;
    std::optional<std::filesystem::path> configFile;
    std::vector<std::string> resolveOverrides;
    std::optional<std::string> caBundle;
    std::optional<std::string> user;  // who the process runs as once it listens
    bool help = false;
    bool version = false;
    std::optional<std::string> error;  // set when the command line cannot be used
    // Indices into the command line: of the option at fault (with `error`), and of each
    // option with a value where it was last given.
    int errorAt = 0;
    std::map<std::string, int, std::less<>> given;
};

HostArguments parseHostArguments(int argc, const char* const* argv);
std::string hostUsage(const std::string& program);

// Where the service units take the host's options from: VELMORA_OPTIONS="..." in it.
inline constexpr const char* optionsFile = VELMORA_OPTIONS_FILE;
// Whether `file` sets the variable `name` (a line NAME=..., as a unit's EnvironmentFile=
// reads it).
bool optionsFileSets(std::string_view name, const std::filesystem::path& file);
// Where the option at argv[at] came from, in words: VELMORA_OPTIONS when it is among
// that variable's words, which a service unit passes last (ExecStart=... $VELMORA_OPTIONS),
// said as that file's when the file sets it, else as the environment's; otherwise the
// command line.
std::string optionsOrigin(int argc, const char* const* argv, int at);
// The VELMORA_ variables the host does not read (a misspelt VELMORA_OPTIONS), each said
// at error priority, with that file as their source only when it sets them: the options
// meant there are not in effect.
void warnOfUnknownVariables();

// Why a file the host reads cannot be used, in words that name the file.
struct FileError {
    std::string reason;
};
template <class T>
using FileResult = net::Result<T, FileError>;

// A provider configuration from a property-list or JSON file of text values; an error
// for a file that cannot be read or holds anything else.
FileResult<ne::ProviderConfiguration> readConfigurationFile(const std::filesystem::path& file);

// The start options the system would hand over: {"VendorData": configuration}.
foundation::Dictionary startOptions(const ne::ProviderConfiguration& configuration);

// The start options of the DNS proxy preferences file when it enables this extension
// with a provider configuration, none when it does not, or why the file could not be
// read. The one place that turns saved preferences into a start.
FileResult<std::optional<foundation::Dictionary>> optionsFromPreferences(const std::filesystem::path& preferencesFile);

// SIGTERM, SIGINT and SIGHUP stop the host cleanly. Blocked first thing in main, before
// main starts any thread (threads inherit the block), they wait, pending, until the
// watch takes them, so none can end the process on its way up or down; the one thread
// that starts before main, the failure-log writer, blocks every signal itself. They
// are taken also when the process was started with them ignored.
void blockStopSignals();

// Reads the stop signals on the thread that runs `context`; `stop` is called with the
// first one, also when it came before the watch. A later one ends the process at once,
// as every one does when the watch cannot be made (it logs why).
class StopSignalWatch {
public:
    StopSignalWatch(asio::io_context& context, std::function<void(int signal)> stop);

private:
    asio::posix::stream_descriptor signals_;
    signalfd_siginfo received_{};
};
