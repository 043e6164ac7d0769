#include "foundation/UserDefaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <tuple>

namespace foundation {

std::filesystem::path stateDirectory() {
    if (const char* state = std::getenv("BRIMVALE_STATE_DIR"); state && *state) return state;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "brimvale";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local/state/brimvale";
}

UserDefaults::UserDefaults(std::string suiteName, std::shared_ptr<SettingsStorage> storage)
    : suiteName_(std::move(suiteName)), path_(suitePath(suiteName_)),
      storage_(storage ? std::move(storage) : fileStorage(path_)) {}

std::filesystem::path UserDefaults::suitePath(std::string_view suiteName) {
    return stateDirectory() / "AppGroups" / (std::string(suiteName) + ".plist");
}

namespace {

bool fail(StoreError* out, StoreError::Kind kind, std::string message) {
    if (out) *out = {kind, std::move(message)};
    return false;
}

// Another process holds the lock for a read and a write of the store, milliseconds; one
// that holds it longer is waited for no more than this, so that no thread of this one
// (the main queue among them) waits on it for long: the write then fails.
constexpr auto kLockWait = std::chrono::seconds(2);
constexpr auto kLockRetry = std::chrono::milliseconds(1);

// Holds the lock file that serialises the read-modify-write cycles of all processes, and
// of this process's threads: each opens the file anew, and locks of two openings exclude
// each other as those of two processes do. No thread waits behind another's wait.
class WriterLock {
public:
    explicit WriterLock(const std::filesystem::path& store) : path_(store.string() + ".lock") {
        std::error_code error;
        std::filesystem::create_directories(store.parent_path(), error);
        // Never through a symlink: the mode set below is for the lock file itself.
        descriptor_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor_ < 0) {
            failure_ = std::strerror(errno);
            return;
        }
        ::fchmod(descriptor_, 0600);  // a lock file left readable to others by an earlier version
        const auto deadline = std::chrono::steady_clock::now() + kLockWait;
        while (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
                failure_ = errno == EWOULDBLOCK ? "held by another process" : std::strerror(errno);
                ::close(descriptor_);
                descriptor_ = -1;
                return;
            }
            std::this_thread::sleep_for(kLockRetry);
        }
    }
    ~WriterLock() {
        if (descriptor_ < 0) return;
        ::flock(descriptor_, LOCK_UN);
        ::close(descriptor_);
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    bool held(StoreError* error) const {
        return descriptor_ >= 0 || fail(error, StoreError::Kind::unwritable, path_ + ": " + failure_);
    }

private:
    std::string path_;
    int descriptor_ = -1;
    std::string failure_;
};

std::string storeTooLargeReason() {
    return "a store may hold at most " + std::to_string(maxSettingsStoreBytes >> 10) + " KiB";
}

std::string localTimeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return stamp;
}

// What marks a store's file moved aside, after its name: <file>.corrupt-<local time>,
// and -2, -3 ... after the time for more in the same second.
constexpr std::string_view kAsideMark = ".corrupt-";

struct MovedAside {
    std::string stamp;
    unsigned long number = 1;
    std::filesystem::path path;

    // In the order they were moved: by the time in their name, then by their number.
    bool operator<(const MovedAside& other) const {
        return std::tie(stamp, number) < std::tie(other.stamp, other.number);
    }
};

// The files of `store` moved aside, oldest first.
std::vector<MovedAside> movedAside(const std::filesystem::path& store) {
    const std::string prefix = store.filename().string() + std::string(kAsideMark);
    std::vector<MovedAside> moved;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(store.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const std::string rest = name.substr(prefix.size());
        const std::size_t numbered = rest.find('-', rest.find('-') + 1);  // the stamp holds one
        MovedAside file{rest.substr(0, numbered), 1, entry->path()};
        if (numbered != std::string::npos) file.number = std::strtoul(rest.c_str() + numbered + 1, nullptr, 10);
        moved.push_back(std::move(file));
    }
    std::sort(moved.begin(), moved.end());
    return moved;
}

// A free name for the store's file moved aside now, after those moved before.
std::filesystem::path nextAside(const std::filesystem::path& store, const std::vector<MovedAside>& before) {
    const std::string stamp = localTimeStamp();
    unsigned long number = !before.empty() && before.back().stamp == stamp ? before.back().number + 1 : 1;
    auto named = [&] {
        auto path = store;
        path += std::string(kAsideMark) + stamp + (number > 1 ? "-" + std::to_string(number) : "");
        return path;
    };
    while (std::filesystem::exists(named())) ++number;
    return named();
}

class FileStorage final : public SettingsStorage {
public:
    explicit FileStorage(std::filesystem::path file) : path_(std::move(file)) {}
    std::optional<Dictionary> load(StoreError* error) const override;
    bool update(const Dictionary& values, const std::vector<std::string>& removedKeys, StoreError* error) override;
    std::optional<std::filesystem::path> moveCorruptFileAside(StoreError* error) override;

private:
    std::filesystem::path path_;
};

std::optional<Dictionary> FileStorage::load(StoreError* error) const {
    ReadError readError;
    auto root = readPropertyList(path_, &readError);
    if (!root) {
        if (readError.kind == ReadError::Kind::missing) return Dictionary{};
        fail(error, readError.kind == ReadError::Kind::unreadable ? StoreError::Kind::unreadable : StoreError::Kind::corrupt,
             readError.message);
        return std::nullopt;
    }
    auto* all = std::get_if<Dictionary>(&*root);
    if (!all) {
        fail(error, StoreError::Kind::corrupt, path_.string() + ": not a property-list dictionary");
        return std::nullopt;
    }
    return std::move(*all);
}

bool FileStorage::update(const Dictionary& values, const std::vector<std::string>& removedKeys, StoreError* error) {
    WriterLock lock(path_);
    if (!lock.held(error)) return false;
    // What could not be read is never replaced by what little was meant to change.
    auto all = load(error);
    if (!all) return false;
    for (const auto& [key, value] : values) all->insert_or_assign(key, value);
    for (const auto& key : removedKeys) all->erase(key);
    const std::string text = serializePropertyList(Value(std::move(*all)));
    if (text.size() > maxSettingsStoreBytes)
        return fail(error, StoreError::Kind::unwritable, path_.string() + ": " + storeTooLargeReason());
    if (auto beyond = boundExceeded(text))
        return fail(error, StoreError::Kind::unwritable, path_.string() + ": " + notSavedReason(*beyond));
    errno = 0;
    if (!writeFileAtomically(path_, text))
        return fail(error, StoreError::Kind::unwritable, path_.string() + ": " + std::strerror(errno ? errno : EIO));
    return true;
}

std::optional<std::filesystem::path> FileStorage::moveCorruptFileAside(StoreError* error) {
    StoreError failure;
    if (!load(&failure) && failure.kind == StoreError::Kind::corrupt) std::this_thread::sleep_for(storeSettleTime);
    WriterLock lock(path_);
    if (!lock.held(error)) return std::nullopt;
    // Read again under the lock: a store that reads (or none) stays where it is, and so
    // does one that cannot be read for now.
    if (load(&failure)) {
        fail(error, StoreError::Kind::unwritable, path_.string() + ": can be read, so it stays");
        return std::nullopt;
    }
    if (failure.kind != StoreError::Kind::corrupt) {
        fail(error, failure.kind, failure.message + ", so it stays");
        return std::nullopt;
    }
    auto before = movedAside(path_);
    const auto aside = nextAside(path_, before);
    if (::rename(path_.c_str(), aside.c_str()) != 0) {
        fail(error, StoreError::Kind::unwritable, "cannot move " + path_.string() + " aside: " + std::strerror(errno));
        return std::nullopt;
    }
    // Only the newest few are kept, so that a client that may move the store cannot
    // fill the state folder.
    std::error_code ignored;
    for (std::size_t i = 0; i + maxFilesMovedAside < before.size() + 1; ++i)
        std::filesystem::remove(before[i].path, ignored);
    return aside;
}

}  // namespace

std::optional<std::string> textValue(const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    if (const auto* real = std::get_if<double>(&value)) return describe(*real);
    return std::nullopt;
}

std::shared_ptr<SettingsStorage> fileStorage(std::filesystem::path file) {
    return std::make_shared<FileStorage>(std::move(file));
}

std::optional<Dictionary> UserDefaults::load(StoreError* error) const { return storage_->load(error); }

std::optional<Dictionary> UserDefaults::loadSettled(StoreError* error) const {
    StoreError failure;
    if (auto all = load(&failure)) return all;
    if (failure.kind == StoreError::Kind::corrupt) {
        std::this_thread::sleep_for(storeSettleTime);
        return load(error);
    }
    if (error) *error = std::move(failure);
    return std::nullopt;
}

bool UserDefaults::update(const Dictionary& values, const std::vector<std::string>& removedKeys, StoreError* error) {
    return storage_->update(values, removedKeys, error);
}

std::optional<std::filesystem::path> UserDefaults::moveCorruptFileAside(StoreError* error) {
    return storage_->moveCorruptFileAside(error);
}

Dictionary UserDefaults::dictionaryRepresentation() const { return load().value_or(Dictionary{}); }

std::optional<Value> UserDefaults::object(std::string_view key) const {
    Dictionary all = dictionaryRepresentation();
    auto found = all.find(key);
    if (found == all.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    auto value = object(key);
    return value ? textValue(*value) : std::nullopt;
}

bool UserDefaults::boolean(std::string_view key) const {
    auto value = object(key);
    if (!value) return false;
    if (const auto* flag = std::get_if<bool>(&*value)) return *flag;
    if (const auto* number = std::get_if<std::int64_t>(&*value)) return *number != 0;
    if (const auto* real = std::get_if<double>(&*value)) return *real != 0;
    if (const auto* text = std::get_if<std::string>(&*value))
        return *text == "YES" || *text == "true" || *text == "1";
    return false;
}

std::optional<Dictionary> UserDefaults::dictionary(std::string_view key) const {
    auto value = object(key);
    if (!value || !value->dictionary()) return std::nullopt;
    return *value->dictionary();
}

bool UserDefaults::set(std::string_view key, Value value) {
    return update(Dictionary{{std::string(key), std::move(value)}});
}

bool UserDefaults::remove(std::string_view key) { return update({}, {std::string(key)}); }

}  // namespace foundation
