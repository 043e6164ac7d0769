#include "networkextension/ResolverFile.h"

#include <asio/ip/address.hpp>

#include <fstream>
#include <sstream>

namespace ne {

namespace {

// Often enough that a change takes effect within seconds; one small read a second.
constexpr auto kReadInterval = std::chrono::seconds(1);

bool isAddress(const std::string& text) {
    std::error_code error;
    asio::ip::make_address(text, error);
    return !error;
}

}  // namespace

std::optional<std::string> firstNameserver(const std::filesystem::path& resolvConf) {
    std::ifstream file(resolvConf);
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        std::string keyword, address;
        if (words >> keyword >> address && keyword == "nameserver" && isAddress(address)) return address;
    }
    return std::nullopt;
}

ResolverFileWatch::ResolverFileWatch(dispatch::DispatchQueue& queue, std::filesystem::path file, Changed changed)
    : file_(std::move(file)), changed_(std::move(changed)), nameserver_(firstNameserver(file_)),
      timer_(queue.context()) {
    readLater();
}

void ResolverFileWatch::readLater() {
    timer_.expires_after(kReadInterval);
    // Cancelled by the timer's destruction, before anything of the watch is touched.
    timer_.async_wait([this](const std::error_code& error) {
        if (error) return;
        auto now = firstNameserver(file_);
        if (now != nameserver_) {
            nameserver_ = std::move(now);
            changed_(nameserver_);
        }
        readLater();
    });
}

}  // namespace ne
