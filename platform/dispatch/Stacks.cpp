#include "dispatch/Stacks.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace dispatch {

namespace {

// What the body's stack and the caller's hand each other. AddressSanitizer is told of
// each change of stack, so that it knows the stack it checks.
struct Switch {
    const std::function<int()>* body = nullptr;
    int result = 0;
    bool entered = false;
    ucontext_t caller{};
    void* callerFakeStack = nullptr;
    const void* callerBottom = nullptr;
    std::size_t callerSize = 0;
};

// The one switch under way on this thread: makecontext hands over no pointer, and what
// lives across the caller's getcontext, which returns twice, is read from memory.
thread_local Switch* current = nullptr;

void runBody() {
    Switch& run = *current;
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_finish_switch_fiber(nullptr, &run.callerBottom, &run.callerSize);
#endif
    run.result = (*run.body)();
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_start_switch_fiber(nullptr, run.callerBottom, run.callerSize);  // for good
#endif
}  // back to the caller's getcontext, through uc_link

}  // namespace

// Not swapcontext, of which AddressSanitizer warns whatever it is told.
int runWithLargeStacks(const std::function<int()>& body) {
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setstacksize(&attributes, threadStackSize);
    ::pthread_setattr_default_np(&attributes);
    ::pthread_attr_destroy(&attributes);

    // Below the stack, a page that ends the process at once should it overflow.
    const std::size_t guard = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* memory = ::mmap(nullptr, guard + threadStackSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED || ::mprotect(memory, guard, PROT_NONE) != 0) {
        std::perror("no memory for the main thread's stack");
        return EXIT_FAILURE;
    }
    char* const stack = static_cast<char*>(memory) + guard;

    Switch run;
    run.body = &body;
    current = &run;
    ucontext_t callee{};
    ::getcontext(&callee);
    callee.uc_stack.ss_sp = stack;
    callee.uc_stack.ss_size = threadStackSize;
    callee.uc_link = &run.caller;
    ::makecontext(&callee, runBody, 0);
    ::getcontext(&current->caller);
    if (!current->entered) {
        current->entered = true;
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_start_switch_fiber(&current->callerFakeStack, stack, threadStackSize);
#endif
        ::setcontext(&callee);
    }
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_finish_switch_fiber(current->callerFakeStack, nullptr, nullptr);
#endif
    const int result = current->result;
    current = nullptr;
    // Left mapped: the process ends as its main thread returns.
    return result;
}

}  // namespace dispatch
