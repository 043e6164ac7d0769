#pragma once
// Every thread of a process on a stack that holds the readers that recurse once per
// level of what they read (the property-list readers, up to
// foundation::maxPropertyListDepth levels), whatever stack limit (ulimit -s) the process
// was started with: glibc gives new threads that limit (2 MiB when it is unlimited), and
// the main thread's stack grows no further than it, however small.

#include <cstddef>
#include <functional>

namespace dispatch {

inline constexpr std::size_t threadStackSize = std::size_t{8} << 20;

// Gives the threads started from now on stacks of threadStackSize, and runs `body` on
// the calling thread, the main one, on a stack of that size of its own; `body`'s result.
int runWithLargeStacks(const std::function<int()>& body);

}  // namespace dispatch
