#pragma once
// The host's road for queries while no provider runs, as the device resolves with no
// DNS proxy: each query goes to the system-assigned resolver from a UDP socket of its
// own, and the first datagram that answers it (its ID and question) goes back
// unchanged. Bounded as a provider's passthrough road is (net/QueryBounds.h); a query
// beyond the bounds is dropped and counted. Nothing is logged per query. Lives on the
// host's queue.

#include "log/Log.h"
#include "net/AnswerWaits.h"
#include "net/QueryBounds.h"
#include "networkextension/Flow.h"

#include <functional>
#include <memory>
#include <string>

namespace ne {

class DeviceResolver {
public:
    using Answer = std::function<void(Datagram answer)>;

    DeviceResolver(dispatch::DispatchQueue& queue, std::string resolverAddress, const oslog::Logger& logger);
    ~DeviceResolver();
    DeviceResolver(const DeviceResolver&) = delete;
    DeviceResolver& operator=(const DeviceResolver&) = delete;

    // `answer` is called on the host's queue, at most once; never when the query
    // fails, times out or is dropped. Only while the resolver is known.
    void resolve(Datagram query, Answer answer);
    // Where the queries from now on go; those on their way finish where they went.
    void setResolverAddress(std::string address) { resolverAddress_ = std::move(address); }
    // Queries sent and neither answered nor given up yet.
    std::size_t queriesInFlight() const { return waits_.count(); }

private:
    class Query;

    dispatch::DispatchQueue& queue_;
    std::string resolverAddress_;
    net::AnswerWaits waits_;
    std::size_t mostInFlight_;
    oslog::FailureLog drops_;
};

}  // namespace ne
