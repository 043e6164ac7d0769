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
// A name's IPv4 and IPv6 addresses are asked side by side; once one family's are in with
// an address the machine has a route to, the other's are waited for a moment only, so
// that an upstream that drops one family (AAAA, mostly) costs no time-out. The addresses
// come in the order a connection tries them (RFC 8305): those with a route first, the
// two families taking turns.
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
// nothing to ask), ETIMEDOUT no answer from the upstream resolvers, ECONNREFUSED refused
// by one (a REFUSED answer) or nothing listening there (port unreachable), ENETUNREACH
// no route to one, ENODEV its interface missing.
void lookUpHost(const std::string& name, std::function<void(Result<HostAddresses>)> done);

// The DNS servers (IP addresses, an IPv6 one with its scope as in "fe80::53%eth0"; port
// 53) asked for names /etc/hosts does not hold, in their order, the first three: one that
// does not answer is passed over for the next, and the one that answered is asked first
// for a while after. None: only /etc/hosts answers. An address that cannot be used fails
// every look-up with the reason (never the nameservers of resolv.conf instead, which may
// name this very proxy). A scope's interface is found by its name at each connect, so an
// interface made again is used again. Look-ups under way end, failed, and the addresses
// kept are forgotten when the servers change.
void setUpstreamResolvers(std::vector<std::string> addresses);

}  // namespace net
