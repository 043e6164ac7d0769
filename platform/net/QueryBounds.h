#pragma once
// The bounds that every road carrying DNS queries keeps, each written once with its
// reason: the provider's passthrough (SystemResolver), the host's road while no
// provider runs (DeviceResolver), the listener (ProviderHost) and, for the octets in
// flight, the HTTPS road. A road that reaches a bound drops the query and counts it in
// the log; what a flood brings beyond waits in the listener's socket buffer, and the
// kernel drops it there.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace net {

// The port of every DNS server a query goes to, and of the listener unless told otherwise.
inline constexpr std::uint16_t dnsPort = 53;

// Room for the largest datagram a socket can take, so that no query or answer is cut.
inline constexpr std::size_t largestDatagram = 65536;

// How long a query sent over UDP waits for its first answer, as long as the passthrough's
// send may take: the unanswered queries of a flood hold their sockets no longer.
inline constexpr std::chrono::seconds answerWait{2};

// The octets of the queries in flight on each road: far above what the servers answer
// within a query's wait, and a flood is held by the kernel rather than here.
inline constexpr std::size_t mostQueryBytesInFlight = 16 << 20;

// How many descriptors the process may spend on the UDP sockets of queries, on every
// road together, those waiting for their first answer and those kept open for late
// answers: all that its limit allows but 256 kept for the listener, the HTTPS
// connections and the rest (half of a limit below 512), and at most 10,000. At the
// bound a kept socket closes first, oldest first; then a new query takes the place of
// the oldest in flight once that has waited a while (AnswerWaits::makeRoom).
std::size_t queryDescriptorBudget();

}  // namespace net
