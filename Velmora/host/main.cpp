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

#include <asio/ip/udp.hpp>
#include <sys/resource.h>
#include <sys/socket.h>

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
    options.resolverAddress = arguments.resolver.value_or(ne::firstNameserver().value_or(""));
    // The main queue holds the provider's state: listening there too spares every
    // query a hand-over between threads.
    options.queue = &dispatch::DispatchQueue::main();
    return options;
}

// Handed-over sockets listen where the service manager bound them, whatever --listen says.
void listenWhereHanded(ne::ProviderHostOptions& options, const ne::ListenerSockets& sockets) {
    asio::ip::udp::endpoint local;
    socklen_t length = static_cast<socklen_t>(local.capacity());
    if (::getsockname(sockets.udp.get(), local.data(), &length) != 0) return;
    local.resize(length);
    options.listenAddress = local.address().to_string();
    options.listenPort = local.port();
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
    if (*handedOver) listenWhereHanded(options, **handedOver);
    if (options.resolverAddress == options.listenAddress && options.listenPort == 53) {
        // Passthrough queries would come straight back to us.
        std::cerr << program << ": the resolver " << options.resolverAddress
                  << " is this proxy's own address; pass --resolver\n";
        return 2;
    }
    std::optional<ne::ProviderConfiguration> fileConfiguration;
    if (arguments.configFile) {
        std::string error;
        fileConfiguration = readConfigurationFile(*arguments.configFile, &error);
        if (!fileConfiguration) {
            std::cerr << program << ": " << error << "\n";
            return 2;
        }
    }

    auto sockets = *handedOver ? net::Result<ne::ListenerSockets>(std::move(**handedOver))
                               : ne::bindListeners(options.listenAddress, options.listenPort);
    if (!sockets) {
        std::cerr << program << ": cannot listen on " << sockets.error().reason << "\n";
        return 1;
    }
    if (!leaveRoot(program, arguments, handedOver->has_value())) return 1;
    raiseDescriptorLimit();
    auto provider = DNSProxyProvider::make();
    auto host = std::make_unique<ne::ProviderHost>(provider, options);
    if (auto listening = host->listen(std::move(*sockets)); !listening) {
        std::cerr << program << ": cannot listen on " << listening.error().reason << "\n";
        return 1;
    }
    ne::hostLogger().info(handedOver->has_value()
                              ? "Answering DNS on %{public}s:%{public}d with the sockets systemd handed over, "
                                "system resolver %{public}s"
                              : "Answering DNS on %{public}s:%{public}d, system resolver %{public}s",
                          options.listenAddress, host->udpPort(),
                          options.resolverAddress.empty() ? "none" : options.resolverAddress);
    serve(*host, *provider, std::move(fileConfiguration));
    host.reset();  // closes the listeners
    ne::hostLogger().info("Proxy stopped");
    oslog::flush();
    // Timers and sessions of the provider stay on the main queue, which is never
    // destroyed; the threads of the process are stopped and joined as it exits.
    return 0;
}
