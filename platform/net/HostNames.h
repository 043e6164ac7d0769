#pragma once
// The addresses of the servers this process itself connects to (a filtering service,
// a probe host, a report collector), never of its clients' queries. A DNS proxy that
// is the machine's own resolver cannot ask the machine's resolver for them: each such
// look-up would wait on the proxy, which waits on the look-up. So names are read from
// /etc/hosts first, then asked of the upstream DNS server directly (the one the proxy
// itself forwards to), as a device keeps a DNS proxy's own traffic out of the proxy.
// Until a process names its upstream it asks the nameservers of /etc/resolv.conf, as
// any program does.
//
// Look-ups run on a thread of their own (c-ares), so that no queue that answers DNS
// ever waits for one. Any thread may call; `done` runs on that thread, and must only
// hand the outcome over. Nothing is logged here: the caller says what it could not reach.

#include "net/Result.h"

#include <asio/ip/address.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace net {

using HostAddresses = std::vector<asio::ip::address>;

// The reason of a failed look-up says why in words: "name not found", "no answer from
// the upstream resolver ADDRESS", "no upstream resolver to ask".
void lookUpHost(const std::string& name, std::function<void(Result<HostAddresses>)> done);

// The DNS server (an address; port 53) asked for names /etc/hosts does not hold;
// nullopt when none is known: then only /etc/hosts answers. Look-ups under way end,
// failed, when it changes.
void setUpstreamResolver(std::optional<std::string> address);

}  // namespace net
