#include "Velmora/host/ServiceManager.h"

#include <sys/socket.h>
#include <systemd/sd-daemon.h>

#include <system_error>

net::Result<std::optional<ne::ListenerSockets>> handedOverSockets() {
    const int count = sd_listen_fds(1);
    if (count < 0) return net::Error{-count, "the sockets handed over: " + std::system_category().message(-count)};
    if (count == 0) return std::optional<ne::ListenerSockets>{};
    int udp = -1;
    int tcp = -1;
    for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + count; ++fd) {
        if (udp < 0 && sd_is_socket_inet(fd, AF_UNSPEC, SOCK_DGRAM, -1, 0) > 0) {
            udp = fd;
        } else if (tcp < 0 && sd_is_socket_inet(fd, AF_UNSPEC, SOCK_STREAM, 1, 0) > 0) {
            tcp = fd;
        } else {
            return net::Error{EINVAL, "descriptor " + std::to_string(fd) +
                                          " handed over is not a UDP socket or a listening TCP socket, or a second "
                                          "one of either; expected one of each"};
        }
    }
    if (udp < 0 || tcp < 0)
        return net::Error{EINVAL, std::string("no ") + (udp < 0 ? "UDP" : "listening TCP") +
                                      " socket among those handed over; expected one of each"};
    auto sockets = ne::adoptListeners(udp, tcp);
    if (!sockets) return net::Error{sockets.error().code, "the sockets handed over: " + sockets.error().reason};
    return std::optional<ne::ListenerSockets>(std::move(*sockets));
}

ServiceStatus::ServiceStatus(DNSProxyProvider& provider) : provider_(provider) {
    provider_.setFilteringObserver([this](bool) {
        if (running_) tellRoad();
    });
}

ServiceStatus::~ServiceStatus() { provider_.setFilteringObserver(nullptr); }

void ServiceStatus::providerRunning(bool running) {
    running_ = running;
    tellRoad();
}

void ServiceStatus::tellRoad() {
    std::string road = this->road();
    if (ready_ && road == toldRoad_) return;
    sd_notify(0, ((ready_ ? "STATUS=" : "READY=1\nSTATUS=") + road).c_str());
    ready_ = true;
    toldRoad_ = std::move(road);
}

void ServiceStatus::stopping() { sd_notify(0, "STOPPING=1\nSTATUS=Stopping"); }

std::string ServiceStatus::road() const {
    if (!running_) return "No proxy running: queries go to the device's resolver";
    return provider_.filtering() ? "Filtering: queries go over HTTPS to the filtering service"
                                 : "Passthrough: queries go to the system resolver";
}
