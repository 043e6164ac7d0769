// The Velmora extension's host process.

#include "Velmora/DNSProxyProvider.h"
#include "Velmora/host/ExtensionHost.h"
#include "Velmora/host/Privileges.h"
#include "Velmora/host/ProviderLifecycle.h"
#include "Velmora/host/ServiceManager.h"
#include "Velmora/shared/AppVersion.h"
#include "Velmora/shared/SharedIdentifiers.h"
#include "dispatch/Dispatch.h"
#include "dispatch/Stacks.h"
#include "foundation/UserDefaults.h"
#include "http/Session.h"
#include "log/Log.h"
#include "networkextension/SystemSettings.h"

#include <sys/resource.h>
#include <systemd/sd-daemon.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

// Exit statuses: a start that another start may mend (a socket that could not be bound
// yet), and one that no start mends until the admin changes something. The service
// units do not restart the host for the latter.
constexpr int kCannotStartNow = 1;
constexpr int kCannotStart = 2;

// Whether any DNS socket was handed over (or bound), usable or not.
bool handsDNS(const std::optional<ne::ListenerSockets>& sockets) {
    return sockets && (!sockets->udp.empty() || !sockets->tcp.empty());
}

// Answers every query on `sockets` with SERVFAIL (a TCP connection closes), and every
// app on `system` with `reason`, until a stop signal; tells the service manager so, in
// the words of its status. `handedDNS`: DNS sockets were handed over, also when they are
// gone already, for they could not listen.
void answerErrorsUntilStopped(const std::string& reason, std::optional<ne::ListenerSockets> sockets,
                              ne::OwnedDescriptor system, bool handedDNS) {
    std::string answered = handedDNS ? "The DNS sockets handed over cannot listen: no query is answered"
                                     : "No DNS socket was handed over: no query is answered";
    std::unique_ptr<ne::ProviderHost> host;
    if (handsDNS(sockets)) {
        ne::ProviderHostOptions options;
        options.queue = &dispatch::DispatchQueue::main();
        host = std::make_unique<ne::ProviderHost>(nullptr, options);
        if (host->listen(std::move(*sockets))) {
            host->answerWithErrors();
            answered = "Every query is answered SERVFAIL";
        }
    }
    std::optional<ne::SystemSettingsService> settings;
    if (system.get() >= 0) {
        settings.emplace(std::move(system), ne::SystemSettingsService::Suites{}, reason);
        answered += ", and every app's request with this error,";
    }
    sd_notifyf(0, "READY=1\nSTATUS=Cannot start: %s. %s until that is mended and the service restarted",
               reason.c_str(), answered.c_str());
    StopSignalWatch signals(dispatch::DispatchQueue::main().context(), [](int) {
        sd_notify(0, "STOPPING=1");
        dispatch::stopMain();
    });
    dispatch::runMain();
}

// Says, once and at error priority, why the host cannot start, for a cause only the
// admin can mend. Started by its socket unit, the host then stays until told to stop,
// answering every query with SERVFAIL on the DNS sockets it was handed, and every app
// on the settings socket with the reason: ended, it would be started again by the next
// query, and again, for ever; silent, every client of the machine would wait out its
// time-out.
int cannotStart(const std::string& program, const std::string& reason, bool handedOver,
                std::optional<ne::ListenerSockets> sockets, ne::OwnedDescriptor system) {
    reportStartError(program, reason);
    if (!handedOver) return kCannotStart;
    const bool handedDNS = handsDNS(sockets);
    answerErrorsUntilStopped(reason, std::move(sockets), std::move(system), handedDNS);
    return kCannotStart;
}

// Every passthrough query in flight holds a descriptor: take all the system allows.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        ne::hostLogger().error("Cannot raise the descriptor limit: %{public}s", std::strerror(errno));
}

void applyHttpOverrides(const HostArguments& arguments) {
    http::applyHookEnvironment();
    for (const auto& entry : arguments.resolveOverrides) http::addResolveOverride(entry);
    if (arguments.caBundle) http::setCertificateAuthorityBundle(*arguments.caBundle);
}

ne::ProviderHostOptions hostOptions(const HostArguments& arguments) {
    ne::ProviderHostOptions options;
    options.listenAddress = arguments.listenAddress;
    options.listenPort = arguments.listenPort;
    // The main queue holds the provider's state: listening there too spares every
    // query a hand-over between threads.
    options.queue = &dispatch::DispatchQueue::main();
    return options;
}

// "127.0.0.1:53, [::1]:53"
std::string described(const ne::Listening& listening) {
    std::string text;
    for (const auto& endpoint : listening) {
        const auto address = endpoint.address();
        text += (text.empty() ? "" : ", ") + (address.is_v6() ? "[" + address.to_string() + "]" : address.to_string()) +
                ":" + std::to_string(endpoint.port());
    }
    return text;
}

// Where the sockets handed over listen, else where the options say the host will.
ne::Listening listeningAt(const std::optional<ne::ListenerSockets>& sockets, const ne::ProviderHostOptions& options) {
    if (sockets) return sockets->listening();
    std::error_code unparsed;  // such an address fails to bind, and says why, later
    const auto address = asio::ip::make_address(options.listenAddress, unparsed);
    return {asio::ip::udp::endpoint(address, unparsed ? 0 : options.listenPort)};
}

// The upstream servers: --resolver, else the nameservers of resolv.conf that are not this
// proxy's own listener, followed while the file changes, the first the system resolver. The refusal of a
// --resolver that is: passthrough queries would come straight back.
std::optional<std::string> chooseResolver(const HostArguments& arguments, const ne::Listening& listening,
                                          ne::ProviderHostOptions& options) {
    if (!arguments.resolver) {
        options.resolverFile = ne::systemResolverFile;
        options.nameservers = ne::usableNameservers(ne::nameservers(), listening);
        return std::nullopt;
    }
    if (ne::reachesListener(*arguments.resolver, listening))
        return "the resolver " + *arguments.resolver + " is this proxy's own address (it listens on " +
               described(listening) + "): passthrough queries would come straight back; pass --resolver another DNS "
               "server";
    options.nameservers = {*arguments.resolver};
    return std::nullopt;
}

// The sockets bound at the options' address; none, with the reason written, when it
// cannot listen.
std::optional<ne::ListenerSockets> bindListeners(const std::string& program, const ne::ProviderHostOptions& options) {
    auto bound = ne::bindListeners(options.listenAddress, options.listenPort);
    if (bound) return std::move(*bound);
    reportStartError(program, "cannot listen on " + bound.error().reason);
    return std::nullopt;
}

// Where apps reach the system's settings: the socket handed over, else one bound at
// $BRIMVALE_SYSTEM_SOCKET when that is set; none otherwise, or when it cannot be bound
// (said once: DNS is served all the same).
ne::OwnedDescriptor systemSocket(ne::OwnedDescriptor handedOver) {
    if (handedOver.get() >= 0 || !std::getenv("BRIMVALE_SYSTEM_SOCKET")) return handedOver;
    auto bound = ne::bindSystemSocket(ne::systemSocketPath());
    if (bound) return std::move(*bound);
    ne::hostLogger().error("Apps cannot reach the DNS proxy settings: cannot listen on %{public}s",
                           bound.error().reason);
    return {};
}

// A receive buffer smaller than asked drops a burst that the asked one would have held.
// A socket unit's buffer is its own setting; one the host binds is bounded by the
// system's limit, which it may not pass.
void warnOfSmallReceiveBuffer(const ne::ListenerSockets& sockets, bool handedOver) {
    const int room = sockets.receiveBuffer();
    if (room >= ne::listenerReceiveBuffer) return;
    ne::hostLogger().error("The DNS listener's receive buffer holds %{public}d KB, not the %{public}d KB asked for: "
                           "%{public}s",
                           room / 1024, ne::listenerReceiveBuffer / 1024,
                           handedOver ? "set ReceiveBuffer= in the socket unit that hands it over"
                                      : "raise net.core.rmem_max (sysctl)");
}

// From here on the process handles what others send it: as the --user, in a state folder
// that is the user's, else told that it runs as root (unless the service manager, which
// bound its sockets, chose whom it runs as); an ordinary user leaves the right to bind,
// which it had only for that. The reason it cannot run so, if any.
std::optional<std::string> leaveRights(const HostArguments& arguments, bool handedOver) {
    net::Result<> left;
    if (arguments.user) {
        left = becomeUser(*arguments.user);
        if (left) left = checkStateFolder(foundation::stateDirectory());
    } else if (::geteuid() != 0) {
        left = leaveCapabilities();
    } else if (!handedOver) {
        warnWhenRoot();
    }
    if (left) return std::nullopt;
    return left.error().reason;
}

// What --help or --version prints; nothing when the host is to run.
std::optional<std::string> informationAsked(const HostArguments& arguments, const std::string& program) {
    if (arguments.help) return hostUsage(program);
    if (arguments.version) return "Velmora " + appVersionString(true) + "\n";
    return std::nullopt;
}

void logListening(const ne::ProviderHostOptions& options, const ne::Listening& listening, bool handedOver) {
    ne::hostLogger().info(handedOver ? "Answering DNS on %{public}s with the sockets systemd handed over, "
                                       "system resolver %{public}s"
                                     : "Answering DNS on %{public}s, system resolver %{public}s",
                          described(listening), options.nameservers.empty() ? "none" : options.nameservers.front());
}

// Serves DNS on the sockets, and the app on the settings socket, until a stop signal.
int serve(const std::string& program, ne::ListenerSockets sockets, ne::OwnedDescriptor system,
          const ne::ProviderHostOptions& options, std::optional<ne::ProviderConfiguration> configuration,
          bool handedOver) {
    warnOfSmallReceiveBuffer(sockets, handedOver);
    const ne::Listening listening = sockets.listening();
    raiseDescriptorLimit();
    auto provider = DNSProxyProvider::make();
    auto host = std::make_unique<ne::ProviderHost>(provider, options);
    if (auto listening = host->listen(std::move(sockets)); !listening) {
        const std::string reason = "cannot listen on " + listening.error().reason;
        reportStartError(program, reason);
        if (!handedOver) return kCannotStartNow;
        // Sockets handed over stay as they are until the service is restarted: apps are
        // told why meanwhile, as in any other start error.
        host.reset();
        provider.reset();
        answerErrorsUntilStopped(reason, std::nullopt, std::move(system), true);
        return kCannotStart;
    }
    logListening(options, listening, handedOver);
    std::optional<ne::SystemSettingsService> settings;
    if (system.get() >= 0)
        settings.emplace(std::move(system), ne::SystemSettingsService::Suites{shared::appGroupSuite});
    {
        ServiceStatus status(*provider, *host);
        ProviderLifecycle lifecycle(*host, std::move(configuration), status);
        std::signal(SIGPIPE, SIG_IGN);
        dispatch::runMain();
    }
    settings.reset();
    host.reset();  // closes the listeners
    ne::hostLogger().info("Proxy stopped");
    oslog::flush();
    // Timers and sessions of the provider stay on the main queue, which is never
    // destroyed; the threads of the process are stopped and joined as it exits.
    return 0;
}

// The host, on the main thread, once the stop signals are blocked.
int runHost(int argc, char** argv) {
    // Before --user takes the right to open the terminal again.
    oslog::prepareStandardStreams();
    const std::string program = argc > 0 ? argv[0] : "Velmora";
    const HostArguments arguments = parseHostArguments(argc, argv);
    if (auto information = informationAsked(arguments, program)) {
        std::cout << *information;
        return 0;
    }
    warnOfUnknownVariables();
    const bool handed = sd_listen_fds(0) > 0;
    HandedOverSockets handedOver = handedOverSockets();
    std::optional<ne::ListenerSockets> sockets = std::move(handedOver.listeners);
    ne::OwnedDescriptor system = std::move(handedOver.system);
    // A cause in an option (its index in argv) names where the option came from.
    auto cannotStartFor = [&](const std::string& reason, std::optional<int> option) {
        const std::string named =
            option ? reason + " (" + optionsOrigin(argc, argv, *option) + "; see --help)" : reason;
        return cannotStart(program, named, handed, std::move(sockets), std::move(system));
    };
    auto given = [&](std::string_view flag) {
        auto found = arguments.given.find(flag);
        return found == arguments.given.end() ? std::nullopt : std::optional(found->second);
    };
    if (arguments.error) return cannotStartFor(*arguments.error, arguments.errorAt);
    if (handedOver.refusal) return cannotStartFor(*handedOver.refusal, std::nullopt);
    applyHttpOverrides(arguments);
    ne::ProviderHostOptions options = hostOptions(arguments);
    if (sockets) {
        // They listen where the service manager bound them, whatever --listen says.
        options.listenAddress = sockets->address();
        options.listenPort = sockets->port();
    }
    if (auto refused = chooseResolver(arguments, listeningAt(sockets, options), options))
        return cannotStartFor(*refused, given("--resolver"));
    std::optional<ne::ProviderConfiguration> fileConfiguration;
    if (arguments.configFile) {
        auto read = readConfigurationFile(*arguments.configFile);
        if (!read) return cannotStartFor(read.error().reason, given("--config"));
        fileConfiguration = std::move(*read);
    }

    if (!sockets) sockets = bindListeners(program, options);
    if (!sockets) return kCannotStartNow;
    system = systemSocket(std::move(system));
    if (auto refused = leaveRights(arguments, handed)) return cannotStartFor(*refused, given("--user"));
    return serve(program, std::move(*sockets), std::move(system), options, std::move(fileConfiguration), handed);
}

}  // namespace

int main(int argc, char** argv) {
    blockStopSignals();
    // The main queue reads property lists: the settings store, the preferences, --config.
    return dispatch::runWithLargeStacks([&] { return runHost(argc, argv); });
}
