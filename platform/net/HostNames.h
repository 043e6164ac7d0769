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
// A name's IPv4 and IPv6 addresses are asked side by side; once one family's are in,
// the other's are waited for a moment only, so that an upstream that drops one family
// (AAAA, mostly) costs no time-out. Addresses the machine has a route to come first.
// Answers are kept for their time to live (five minutes at most), so that a new
// connection seldom waits on a look-up.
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

// A failed look-up says why, in words and by its code: ENOENT "name not found" (or
// nothing to ask), ETIMEDOUT "no answer from the upstream resolver ADDRESS",
// ECONNREFUSED refused by it, ENETUNREACH no route to it.
void lookUpHost(const std::string& name, std::function<void(Result<HostAddresses>)> done);

// The DNS server (an IP address, an IPv6 one with its scope as in "fe80::53%eth0"; port
// 53) asked for names /etc/hosts does not hold; nullopt when none is known: then only
// /etc/hosts answers. An address that cannot be used fails every look-up with the reason
// (never the nameservers of resolv.conf instead, which may name this very proxy).
// Look-ups under way end, failed, and the addresses kept are forgotten when it changes.
void setUpstreamResolver(std::optional<std::string> address);

}  // namespace net
