// The Velmora extension's host process.

#include "Velmora/DNSProxyProvider.h"
#include "Velmora/host/ExtensionHost.h"
#include "Velmora/host/Privileges.h"
#include "Velmora/host/ProviderLifecycle.h"
#include "Velmora/host/ServiceManager.h"
#include "dispatch/Dispatch.h"
#include "foundation/UserDefaults.h"
#include "http/Session.h"
#include "log/Log.h"

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

namespace {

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
// this proxy's own listener, followed while the file changes. False, with the reason
// written, for a --resolver that is: passthrough queries would come straight back.
bool chooseResolver(const std::string& program, const HostArguments& arguments, ne::ProviderHostOptions& options) {
    std::error_code unparsed;  // such an address fails to bind, and says why, later
    const asio::ip::udp::endpoint listening(asio::ip::make_address(options.listenAddress, unparsed),
                                            unparsed ? 0 : options.listenPort);
    if (!arguments.resolver) {
        options.resolverFile = ne::systemResolverFile;
        options.resolverAddress = ne::firstUsableNameserver(ne::nameservers(), listening).value_or("");
        return true;
    }
    if (ne::reachesListener(*arguments.resolver, listening)) {
        std::cerr << program << ": the resolver " << *arguments.resolver << " is this proxy's own address (it listens on "
                  << options.listenAddress << " port " << options.listenPort
                  << "): passthrough queries would come straight back; pass --resolver another DNS server\n";
        return false;
    }
    options.resolverAddress = *arguments.resolver;
    return true;
}

// The sockets to listen on: those handed over, else bound at the options' address; none,
// with the reason written, when it cannot listen.
std::optional<ne::ListenerSockets> listenerSockets(const std::string& program, const ne::ProviderHostOptions& options,
                                                   std::optional<ne::ListenerSockets> handedOver) {
    if (handedOver) return handedOver;
    auto bound = ne::bindListeners(options.listenAddress, options.listenPort);
    if (bound) return std::move(*bound);
    std::cerr << program << ": cannot listen on " << bound.error().reason << "\n";
    return std::nullopt;
}

// From here on the process handles what others send it: as the --user, in a state folder
// that is the user's, else told that it runs as root (unless the service manager, which
// bound its sockets, chose whom it runs as). False, with the reason written, when it
// cannot run as the user.
bool leaveRoot(const std::string& program, const HostArguments& arguments, bool handedOver) {
    if (!arguments.user) {
        if (!handedOver) warnWhenRoot();
        return true;
    }
    auto dropped = becomeUser(*arguments.user);
    if (dropped) dropped = checkStateFolder(foundation::stateDirectory());
    if (!dropped) std::cerr << program << ": " << dropped.error().reason << "\n";
    return static_cast<bool>(dropped);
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
    if (arguments.help) {
        std::cout << hostUsage(program);
        return 0;
    }
    if (arguments.error) {
        std::cerr << program << ": " << *arguments.error << "\n" << hostUsage(program);
        return 2;
    }
    applyHttpOverrides(arguments);
    auto handedOver = handedOverSockets();
    if (!handedOver) {
        std::cerr << program << ": " << handedOver.error().reason << "\n";
        return 2;
    }
    ne::ProviderHostOptions options = hostOptions(arguments);
    if (*handedOver) {
        // They listen where the service manager bound them, whatever --listen says.
        options.listenAddress = (*handedOver)->address();
        options.listenPort = (*handedOver)->port();
    }
    if (!chooseResolver(program, arguments, options)) return 2;
    std::optional<ne::ProviderConfiguration> fileConfiguration;
    if (arguments.configFile) {
        auto read = readConfigurationFile(*arguments.configFile);
        if (!read) {
            std::cerr << program << ": " << read.error().reason << "\n";
            return 2;
        }
        fileConfiguration = std::move(*read);
    }

    const bool handed = handedOver->has_value();
    auto sockets = listenerSockets(program, options, std::move(*handedOver));
    if (!sockets || !leaveRoot(program, arguments, handed)) return 1;
    raiseDescriptorLimit();
    auto provider = DNSProxyProvider::make();
    auto host = std::make_unique<ne::ProviderHost>(provider, options);
    if (auto listening = host->listen(std::move(*sockets)); !listening) {
        std::cerr << program << ": cannot listen on " << listening.error().reason << "\n";
        return 1;
    }
    logListening(options, host->udpPort(), handed);
    serve(*host, *provider, std::move(fileConfiguration));
    host.reset();  // closes the listeners
    ne::hostLogger().info("Proxy stopped");
    oslog::flush();
    // Timers and sessions of the provider stay on the main queue, which is never
    // destroyed; the threads of the process are stopped and joined as it exits.
    return 0;
}
