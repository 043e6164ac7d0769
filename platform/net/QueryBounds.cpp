/*
 * Turns the process's soft open-file limit into the query descriptor budget, and falls back to the
 * cap when the limit cannot be read or is unlimited.
 */
#include "net/QueryBounds.h"

#include <sys/resource.h>

#include <algorithm>

namespace net {

namespace {

constexpr rlim_t kReservedDescriptors = 256;
constexpr std::size_t kMostQueryDescriptors = 10000;

}  // namespace

std::size_t queryDescriptorBudget() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMostQueryDescriptors;
    // A soft limit of 300 reserves 150 and budgets 150; a limit of 1024 reserves 256 and budgets
    // 768.
    const rlim_t reserved = std::min(kReservedDescriptors, limit.rlim_cur / 2);
    return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur - reserved, kMostQueryDescriptors));
}

}  // namespace net
