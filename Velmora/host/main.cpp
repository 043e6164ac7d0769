// The Velmora extension's host process.

#include "Velmora/DNSProxyProvider.h"
#include "Velmora/host/ExtensionHost.h"
#include "Velmora/host/Privileges.h"
#include "Velmora/host/ProviderLifecycle.h"
#include "Velmora/host/ServiceManager.h"
#include "Velmora/shared/SharedIdentifiers.h"
#include "dispatch/Dispatch.h"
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
// How long a host started by its socket unit waits before it ends for an error no start
// mends: the unit's next query would start it again at once, and starts in a row would
// exhaust the service's start limit and fail the socket unit, leaving the machine
// without DNS until someone resets it. One start in ten seconds stays far within it.
constexpr auto kHoldBeforeFailing = std::chrono::seconds(10);

// Says why the host cannot start (at error priority), and what it exits with. Started
// with its sockets by a service manager, it first waits kHoldBeforeFailing, or until
// told to stop.
int cannotStart(const std::string& program, const std::string& reason, int status, bool handedOver) {
    reportStartError(program, reason);
    if (status != kCannotStart || !handedOver) return status;
    sd_notifyf(0, "STATUS=Cannot start: %s", reason.c_str());
    sigset_t stop;
    sigemptyset(&stop);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stop, number);
    const timespec hold{std::chrono::seconds(kHoldBeforeFailing).count(), 0};
    while (::sigtimedwait(&stop, nullptr, &hold) < 0 && errno == EINTR) {
    }
    return status;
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

// The system resolver: --resolver, else the first nameserver of resolv.conf that is not
// this proxy's own listener, followed while the file changes. The refusal of a
// --resolver that is: passthrough queries would come straight back.
std::optional<std::string> chooseResolver(const HostArguments& arguments, ne::ProviderHostOptions& options) {
    std::error_code unparsed;  // such an address fails to bind, and says why, later
    const asio::ip::udp::endpoint listening(asio::ip::make_address(options.listenAddress, unparsed),
                                            unparsed ? 0 : options.listenPort);
    if (!arguments.resolver) {
        options.resolverFile = ne::systemResolverFile;
        options.resolverAddress = ne::firstUsableNameserver(ne::nameservers(), listening).value_or("");
        return std::nullopt;
    }
    if (ne::reachesListener(*arguments.resolver, listening))
        return "the resolver " + *arguments.resolver + " is this proxy's own address (it listens on " +
               options.listenAddress + " port " + std::to_string(options.listenPort) +
               "): passthrough queries would come straight back; pass --resolver another DNS server";
    options.resolverAddress = *arguments.resolver;
    return std::nullopt;
}

// The sockets to listen on: those handed over, else bound at the options' address; none,
// with the reason written, when it cannot listen.
std::optional<ne::ListenerSockets> listenerSockets(const std::string& program, const ne::ProviderHostOptions& options,
                                                   std::optional<ne::ListenerSockets> handedOver) {
    if (handedOver) return handedOver;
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
void warnOfSmallReceiveBuffer(const ne::ListenerSockets& sockets) {
    const int room = sockets.receiveBuffer();
    if (room >= ne::listenerReceiveBuffer) return;
    ne::hostLogger().error("The DNS listener's receive buffer holds %{public}d KB, not the %{public}d KB asked for: "
                           "raise net.core.rmem_max, or set ReceiveBuffer= in the socket unit",
                           room / 1024, ne::listenerReceiveBuffer / 1024);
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

void logListening(const ne::ProviderHostOptions& options, std::uint16_t port, bool handedOver) {
    ne::hostLogger().info(handedOver ? "Answering DNS on %{public}s:%{public}d with the sockets systemd handed over, "
                                       "system resolver %{public}s"
                                     : "Answering DNS on %{public}s:%{public}d, system resolver %{public}s",
                          options.listenAddress, port, options.resolverAddress.empty() ? "none" : options.resolverAddress);
}

// Serves DNS until a stop signal.
void serve(ne::ProviderHost& host, DNSProxyProvider& provider, std::optional<ne::ProviderConfiguration> configuration) {
    ServiceStatus status(provider);
    ProviderLifecycle lifecycle(host, std::move(configuration), status);
    std::signal(SIGPIPE, SIG_IGN);
    dispatch::runMain();
}

}  // namespace

int main(int argc, char** argv) {
    blockStopSignals();
    const std::string program = argc > 0 ? argv[0] : "Velmora";
    const HostArguments arguments = parseHostArguments(argc, argv);
    const bool handed = sd_listen_fds(0) > 0;
    if (arguments.help) {
        std::cout << hostUsage(program);
        return 0;
    }
    if (arguments.error) {
        std::cerr << hostUsage(program);
        return cannotStart(program, *arguments.error, kCannotStart, handed);
    }
    applyHttpOverrides(arguments);
    auto handedOver = handedOverSockets();
    if (!handedOver) return cannotStart(program, handedOver.error().reason, kCannotStart, handed);
    ne::ProviderHostOptions options = hostOptions(arguments);
    if (handedOver->listeners) {
        // They listen where the service manager bound them, whatever --listen says.
        options.listenAddress = handedOver->listeners->address();
        options.listenPort = handedOver->listeners->port();
    }
    if (auto refused = chooseResolver(arguments, options)) return cannotStart(program, *refused, kCannotStart, handed);
    std::optional<ne::ProviderConfiguration> fileConfiguration;
    if (arguments.configFile) {
        auto read = readConfigurationFile(*arguments.configFile);
        if (!read) return cannotStart(program, read.error().reason, kCannotStart, handed);
        fileConfiguration = std::move(*read);
    }

    auto sockets = listenerSockets(program, options, std::move(handedOver->listeners));
    if (!sockets) return kCannotStartNow;
    auto system = systemSocket(std::move(handedOver->system));
    if (auto refused = leaveRights(arguments, handed)) return cannotStart(program, *refused, kCannotStartNow, handed);
    warnOfSmallReceiveBuffer(*sockets);
    raiseDescriptorLimit();
    auto provider = DNSProxyProvider::make();
    auto host = std::make_unique<ne::ProviderHost>(provider, options);
    if (auto listening = host->listen(std::move(*sockets)); !listening)
        return cannotStart(program, "cannot listen on " + listening.error().reason, kCannotStartNow, handed);
    logListening(options, host->udpPort(), handed);
    std::optional<ne::SystemSettingsService> settings;
    if (system.get() >= 0)
        settings.emplace(std::move(system), ne::SystemSettingsService::Suites{shared::appGroupSuite});
    serve(*host, *provider, std::move(fileConfiguration));
    settings.reset();
    host.reset();  // closes the listeners
    ne::hostLogger().info("Proxy stopped");
    oslog::flush();
    // Timers and sessions of the provider stay on the main queue, which is never
    // destroyed; the threads of the process are stopped and joined as it exits.
    return 0;
}
