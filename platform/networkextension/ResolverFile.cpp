#include "networkextension/ResolverFile.h"

#include "net/QueryBounds.h"

#include <asio/ip/address.hpp>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ne {

namespace {

// Often enough that a change takes effect within seconds; one small read a second.
constexpr auto kReadInterval = std::chrono::seconds(1);
// Queries given up unanswered, with none answered since, after which the server they
// went to counts as no longer answering: more than one, so that one lost datagram or
// one slow name moves nothing.
constexpr std::uint64_t kUnansweredBeforeNext = 2;

bool isAddress(const std::string& text) {
    std::error_code error;
    asio::ip::make_address(text, error);
    return !error;
}

// An IPv4 address mapped into IPv6 is reached as that IPv4 address.
asio::ip::address unmapped(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

// The same address, whatever the IPv6 scope each is written with.
bool sameAddress(const asio::ip::address& one, const asio::ip::address& other) {
    if (one.is_v4() || other.is_v4()) return one == other;
    return one.to_v6().to_bytes() == other.to_v6().to_bytes();
}

std::optional<asio::ip::address> addressOf(const sockaddr* socketAddress) {
    if (!socketAddress) return std::nullopt;
    if (socketAddress->sa_family == AF_INET) {
        sockaddr_in v4;
        std::memcpy(&v4, socketAddress, sizeof v4);
        return asio::ip::address_v4(ntohl(v4.sin_addr.s_addr));
    }
    if (socketAddress->sa_family != AF_INET6) return std::nullopt;
    sockaddr_in6 v6;
    std::memcpy(&v6, socketAddress, sizeof v6);
    asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), &v6.sin6_addr, bytes.size());
    return asio::ip::address_v6(bytes);
}

// Loopback, or the address of one of the machine's interfaces.
bool isMachineAddress(const asio::ip::address& address) {
    if (address.is_loopback()) return true;
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) return false;
    bool found = false;
    for (const ifaddrs* entry = interfaces; entry && !found; entry = entry->ifa_next) {
        const auto own = addressOf(entry->ifa_addr);
        found = own && sameAddress(*own, address);
    }
    ::freeifaddrs(interfaces);
    return found;
}

}  // namespace

namespace {

bool reachesOneListener(const std::string& resolver, const asio::ip::udp::endpoint& listening) {
    if (listening.port() != net::dnsPort) return false;
    std::error_code error;
    auto address = unmapped(asio::ip::make_address(resolver, error));
    if (error) return false;
    // The system sends what is addressed to the unspecified address to loopback.
    if (address.is_unspecified())
        address = address.is_v4() ? asio::ip::address(asio::ip::address_v4::loopback())
                                  : asio::ip::address(asio::ip::address_v6::loopback());
    const auto listener = unmapped(listening.address());
    if (!listener.is_unspecified()) return sameAddress(address, listener);
    if (listener.is_v4() && !address.is_v4()) return false;
    return isMachineAddress(address);
}

}  // namespace

bool reachesListener(const std::string& resolver, const Listening& listening) {
    return std::any_of(listening.begin(), listening.end(),
                       [&](const auto& endpoint) { return reachesOneListener(resolver, endpoint); });
}

std::vector<std::string> nameservers(const std::filesystem::path& resolvConf) {
    std::vector<std::string> found;
    std::ifstream file(resolvConf);
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        std::string keyword, address;
        if (words >> keyword >> address && keyword == "nameserver" && isAddress(address)) found.push_back(address);
    }
    return found;
}

std::vector<std::string> usableNameservers(const std::vector<std::string>& candidates, const Listening& listening) {
    std::vector<std::string> usable;
    for (const auto& candidate : candidates)
        if (!reachesListener(candidate, listening)) usable.push_back(candidate);
    return usable;
}

ResolverFileWatch::ResolverFileWatch(dispatch::DispatchQueue& queue, std::filesystem::path file,
                                     Listening listening, std::vector<std::string> usable, Changed changed)
    : file_(std::move(file)), listening_(std::move(listening)), changed_(std::move(changed)),
      usable_(std::move(usable)), fileNamesNone_(usable_.empty()), outcomes_(net::AnswerWaits::outcomesEverywhere()),
      judgedFrom_(std::chrono::steady_clock::now()), timer_(queue.context()) {
    readLater();
}

void ResolverFileWatch::readLater() {
    timer_.expires_after(kReadInterval);
    // Cancelled by the timer's destruction, before anything of the watch is touched.
    timer_.async_wait([this](const std::error_code& error) {
        if (error) return;
        // Judged again only when the file changes (the first read counts as one).
        if (auto now = nameservers(file_); now != read_) {
            read_ = std::move(now);
            take(usableNameservers(*read_, listening_));
        }
        passOverIfSilent();
        readLater();
    });
}

void ResolverFileWatch::take(std::vector<std::string> usable) {
    const std::string inUse = usable_.empty() ? std::string() : usable_[inUse_];
    if (usable.empty()) {
        // The roads keep the server they have; said once, however often the file changes so.
        if (!fileNamesNone_) changed_({}, inUse, false);
        fileNamesNone_ = true;
        return;
    }
    const bool same = usable == usable_;
    fileNamesNone_ = false;
    if (same) return;
    // The server in use stays while the file still names it: it answers.
    const auto kept = std::find(usable.begin(), usable.end(), inUse);
    inUse_ = kept == usable.end() ? 0 : static_cast<std::size_t>(kept - usable.begin());
    usable_ = std::move(usable);
    if (usable_[inUse_] != inUse) judgedFrom_ = std::chrono::steady_clock::now() + net::answerWait;
    changed_(usable_, usable_[inUse_], false);
}

void ResolverFileWatch::passOverIfSilent() {
    const auto outcomes = net::AnswerWaits::outcomesEverywhere();
    const auto answered = outcomes.answered - outcomes_.answered;
    const auto unanswered = outcomes.unanswered - outcomes_.unanswered;
    outcomes_ = outcomes;
    if (answered > 0 || std::chrono::steady_clock::now() < judgedFrom_) {
        unansweredSinceAnswer_ = 0;
        return;
    }
    unansweredSinceAnswer_ += unanswered;
    if (unansweredSinceAnswer_ < kUnansweredBeforeNext || usable_.size() < 2) return;
    unansweredSinceAnswer_ = 0;
    inUse_ = (inUse_ + 1) % usable_.size();
    // The queries still on their way to the one passed over end unanswered too.
    judgedFrom_ = std::chrono::steady_clock::now() + net::answerWait;
    changed_(usable_, usable_[inUse_], true);
}

}  // namespace ne
