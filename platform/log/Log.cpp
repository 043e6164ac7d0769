#include "log/Log.h"

#include <systemd/sd-journal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace oslog {

namespace {

Level levelFromEnvironment() {
    const char* value = std::getenv("BRIMVALE_LOG_LEVEL");
    std::string_view name = value ? value : "";
    if (name == "debug") return Level::debug;
    if (name == "error") return Level::error;
    return Level::info;
}

std::atomic<Level>& currentLevel() {
    static std::atomic<Level> level{levelFromEnvironment()};
    return level;
}

struct Sinks {
    std::mutex mutex;
    std::vector<MemorySink*> memory;
};

// One collapser for the process; its lock also keeps the written lines in order.
struct Output {
    std::mutex mutex;
    RepeatCollapser repeats;
};

Output& output() {
    // Never destroyed: threads and static destructors may still log while the process ends.
    static Output& instance = *new Output;
    return instance;
}

Sinks& sinks() {
    // Never destroyed, like the output.
    static Sinks& instance = *new Sinks;
    return instance;
}

bool journaldRuns() {
    static const bool runs = std::filesystem::exists("/run/systemd/journal/socket");
    return runs;
}

const char* levelName(Level level) {
    switch (level) {
    case Level::debug: return "Debug";
    case Level::info: return "Info";
    case Level::error: return "Error";
    }
    return "";
}

int syslogPriority(Level level) {
    switch (level) {
    case Level::debug: return LOG_DEBUG;
    case Level::info: return LOG_INFO;
    case Level::error: return LOG_ERR;
    }
    return LOG_INFO;
}

// Control characters are written escaped, so that a value in a message can neither
// start a line that reads as a record of its own nor cut its record short; the
// backslash is escaped too, so that every printed line reads back to its message.
std::string escapedForPrinting(const std::string& text) {
    auto needsEscape = [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '\\'; };
    if (std::none_of(text.begin(), text.end(), needsEscape)) return text;
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 16);
    for (unsigned char c : text) {
        if (!needsEscape(c)) {
            out += static_cast<char>(c);
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += {'\\', 'x', digits[c >> 4], digits[c & 15]};
        }
    }
    return out;
}

// A standard stream (output or error) as this process writes it, never waiting: a
// terminal paused by its reader (Ctrl-S) or a pipe nobody empties costs the lines it
// does not take, counted and said once it takes them again, never the thread that writes
// (the main queue among them) nor those behind the log's lock. A terminal or a pipe is
// opened anew, not blocking, leaving the description the process shares with others as
// it was; a socket is sent to without waiting; a file never makes a writer wait.
class StreamWriter {
public:
    StreamWriter(int fd, const char* name) : fd_(fd), name_(name) {
        struct stat status {};
        if (::fstat(fd, &status) != 0) return;
        socket_ = S_ISSOCK(status.st_mode);
        if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
            const std::string path = "/proc/self/fd/" + std::to_string(fd);
            const int reopened = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (reopened >= 0) fd_ = reopened;
        }
    }

    void write(std::string_view line) {
        std::lock_guard lock(mutex_);
        if (dropped_ > 0) {
            const std::string note = std::to_string(dropped_) + " log lines dropped: " + name_ + " did not take them\n";
            if (!writeWhole(note)) return void(++dropped_);
            dropped_ = 0;
        }
        if (!writeWhole(line)) ++dropped_;
    }

private:
    // A line cut short is ended, so that the next starts a line of its own.
    bool writeWhole(std::string_view line) {
        const ssize_t written = socket_ ? ::send(fd_, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                                        : ::write(fd_, line.data(), line.size());
        if (written > 0 && static_cast<std::size_t>(written) < line.size()) ::write(fd_, "\n", 1);
        return written == static_cast<ssize_t>(line.size());
    }

    std::mutex mutex_;
    int fd_;
    std::string name_;
    bool socket_ = false;
    std::size_t dropped_ = 0;
};

// Never destroyed: threads and static destructors may still write while the process ends.
StreamWriter& standardOutput() {
    static StreamWriter& writer = *new StreamWriter(STDOUT_FILENO, "standard output");
    return writer;
}

StreamWriter& standardError() {
    static StreamWriter& writer = *new StreamWriter(STDERR_FILENO, "standard error");
    return writer;
}

void writeToStderr(const Record& record, const std::string& message) {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char head[160];
    std::snprintf(head, sizeof head, "%s.%03d [%d] <%s> [", stamp, static_cast<int>(millis), static_cast<int>(getpid()),
                  levelName(record.level));
    standardError().write(head + record.subsystem + ":" + record.category + "] " + message + "\n");
}

// A person who started the process in a terminal reads its log there too.
bool stderrIsTerminal() {
    static const bool terminal = ::isatty(STDERR_FILENO) == 1;
    return terminal;
}

void writeOut(const Record& record) {
    const std::string message = escapedForPrinting(record.message);
    if (journaldRuns())
        sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=%d", syslogPriority(record.level),
                        "SUBSYSTEM=%s", record.subsystem.c_str(), "CATEGORY=%s", record.category.c_str(), nullptr);
    if (!journaldRuns() || stderrIsTerminal()) writeToStderr(record, message);
}

}  // namespace

void prepareStandardStreams() {
    standardOutput();
    standardError();
}

void writeStandardOutput(std::string_view line) { standardOutput().write(line); }

void writeStandardError(std::string_view line) { standardError().write(line); }

void setMinimumLevel(Level level) { currentLevel().store(level); }

Level minimumLevel() { return currentLevel().load(std::memory_order_relaxed); }

namespace {

// Hands a kept record to the sinks and the output.
void submit(const Record& record) {
    {
        auto& all = sinks();
        std::lock_guard lock(all.mutex);
        for (MemorySink* sink : all.memory) sink->add(record);
    }
    auto& out = output();
    std::lock_guard lock(out.mutex);
    for (const Record& line : out.repeats.pass(record, RepeatCollapser::Clock::now())) writeOut(line);
}

}  // namespace

void flush() {
    FailureLog::writeAllUnwritten();
    auto& out = output();
    std::lock_guard lock(out.mutex);
    for (const Record& line : out.repeats.flush()) writeOut(line);
}

void Logger::write(Level level, std::string message) const {
    if (!isEnabled(level)) return;
    submit(Record{level, subsystem_, category_, std::move(message)});
}

void nsLog(std::string_view message) {
    static const Logger& plain = *new Logger("", "");
    plain.write(Level::info, std::string(message));
}

MemorySink::MemorySink() {
    auto& all = sinks();
    std::lock_guard lock(all.mutex);
    all.memory.push_back(this);
}

MemorySink::~MemorySink() {
    auto& all = sinks();
    std::lock_guard lock(all.mutex);
    std::erase(all.memory, this);
}

std::vector<Record> MemorySink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

bool MemorySink::contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(records_.begin(), records_.end(), [&](const Record& record) {
        return record.message.find(text) != std::string::npos;
    });
}

void MemorySink::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

void MemorySink::add(const Record& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

}  // namespace oslog
