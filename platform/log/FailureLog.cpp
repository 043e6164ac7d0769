#include "log/Log.h"

#include <linux/capability.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <utility>

namespace oslog {

namespace {

// Writes a counted line: at error level, which the level filter always keeps.
void write(const Record& line) { Logger(line.subsystem, line.category).write(line.level, line.message); }

// The writer only writes: it keeps none of the capabilities an ordinary user's process
// may start with (a service's right to bind, say), which the process leaves once it
// has used them. A root process is left alone: it leaves root for all its threads at once.
void leaveCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct held[_LINUX_CAPABILITY_U32S_3]{};
    if (::geteuid() == 0 || ::syscall(SYS_capget, &header, held) != 0 || !(held[0].permitted | held[1].permitted))
        return;
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    const __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3]{};
    ::syscall(SYS_capset, &header, none);
}

}  // namespace

// The failure counts due later: one due time per FailureLog that holds unwritten
// failures, and the thread that writes them when it comes. Never destroyed.
class FailureWriter {
public:
    static FailureWriter& instance() {
        static FailureWriter& writer = *new FailureWriter;
        return writer;
    }

    // Keeps the log's due time; false when no thread runs to keep it.
    bool schedule(FailureLog* log, FailureLog::Clock::time_point due) {
        {
            std::lock_guard lock(mutex_);
            if (!start()) return false;
            due_.emplace_back(log, due);
        }
        wake_.notify_one();
        return true;
    }

    // The log's line for its unwritten failures; the writer forgets the log.
    std::optional<Record> forget(FailureLog* log) {
        std::lock_guard lock(mutex_);
        std::erase_if(due_, [log](const auto& entry) { return entry.first == log; });
        return log->takeUnwritten(FailureLog::Clock::now(), nullptr);
    }

    // Every line still due, due now or not.
    std::vector<Record> takeAll() { return take(false); }

private:
    // The lines due now, or all of them.
    std::vector<Record> take(bool dueOnly) {
        std::vector<Record> lines;
        std::lock_guard lock(mutex_);
        const auto now = FailureLog::Clock::now();
        std::erase_if(due_, [&](auto& entry) {
            if (dueOnly && entry.second > now) return false;
            std::optional<FailureLog::Clock::time_point> later;
            if (auto line = entry.first->takeUnwritten(now, dueOnly ? &later : nullptr))
                lines.push_back(std::move(*line));
            if (later) entry.second = *later;
            return !later;
        });
        return lines;
    }

    [[noreturn]] void run() {
        leaveCapabilities();
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !due_.empty(); });
                auto earliest = std::min_element(due_.begin(), due_.end(), [](const auto& a, const auto& b) {
                                    return a.second < b.second;
                                })->second;
                // Woken early by a new due time, or not: the earliest is looked at again.
                if (FailureLog::Clock::now() < earliest) {
                    wake_.wait_until(lock, earliest);
                    continue;
                }
            }
            // Written with no lock held.
            for (const Record& line : take(true)) write(line);
        }
    }

    // The thread starts with the process (failureWriter below), before the failures it
    // counts can leave none to start with (a process out of descriptors or threads).
    // One that cannot start is tried again with the next count due; meanwhile each
    // count waits for the next failure of its kind, which writes it.
    FailureWriter() {
        std::lock_guard lock(mutex_);
        start();
    }
    // Whether the thread runs.
    bool start() {
        if (started_) return true;
        // With every signal blocked, which it keeps: it may start before main blocks the
        // stop signals that the process reads from a descriptor of its own.
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        try {
            std::thread([this] { run(); }).detach();
            started_ = true;
        } catch (const std::system_error&) {
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return started_;
    }

    std::mutex mutex_;  // before any FailureLog's
    std::condition_variable wake_;
    std::vector<std::pair<FailureLog*, FailureLog::Clock::time_point>> due_;
    bool started_ = false;
};

namespace {
[[maybe_unused]] FailureWriter& failureWriter = FailureWriter::instance();
}  // namespace

void FailureLog::writeAllUnwritten() {
    for (const Record& line : FailureWriter::instance().takeAll()) write(line);
}

std::string FailureLog::sinceTheLastLine(std::string_view reason, std::uint64_t count) {
    std::string message(reason);
    if (count != 1) message += " (" + std::to_string(count) + " times since the last line)";
    return message;
}

Record FailureLog::line(std::string_view reason, std::uint64_t count) const {
    return {Level::error, logger_.subsystem(), logger_.category(), text_(reason, count)};
}

void FailureLog::add(std::string_view reason) {
    std::uint64_t count = 0;
    Clock::time_point due;
    {
        std::lock_guard lock(mutex_);
        ++unwritten_;
        const auto now = Clock::now();
        if (lastLine_ && now - *lastLine_ < RepeatCollapser::window) {
            unwrittenReason_.assign(reason);
            if (scheduled_) return;
            scheduled_ = true;
            due = *lastLine_ + RepeatCollapser::window;
        } else {
            lastLine_ = now;
            count = std::exchange(unwritten_, 0);
        }
    }
    // Neither lock is held while the other is taken.
    if (count > 0) return write(line(reason, count));
    if (FailureWriter::instance().schedule(this, due)) return;
    // No writer runs to keep the due time: the next failure tries again.
    std::lock_guard lock(mutex_);
    scheduled_ = false;
}

std::optional<Record> FailureLog::takeUnwritten(Clock::time_point now, std::optional<Clock::time_point>* later) {
    std::lock_guard lock(mutex_);
    if (unwritten_ > 0 && later && *lastLine_ + RepeatCollapser::window > now) {
        // A line was written since the due time was set (by add(), the writer late).
        *later = *lastLine_ + RepeatCollapser::window;
        return std::nullopt;
    }
    scheduled_ = false;
    if (unwritten_ == 0) return std::nullopt;
    lastLine_ = now;
    return line(unwrittenReason_, std::exchange(unwritten_, 0));
}

FailureLog::~FailureLog() {
    if (auto last = FailureWriter::instance().forget(this)) write(*last);
}

FailureLog& networkFailures(std::string_view kind) {
    static std::mutex mutex;
    static auto& kinds = *new std::map<std::string, FailureLog, std::less<>>;
    std::lock_guard lock(mutex);
    auto found = kinds.find(kind);
    if (found == kinds.end())
        found = kinds.try_emplace(std::string(kind), Logger("com.brimvale.network", std::string(kind))).first;
    return found->second;
}

}  // namespace oslog
