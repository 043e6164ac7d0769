#pragma once
// Settings store shared between processes: one property-list file per suite under
// <state>/AppGroups/<suite>.plist. Every read loads the file fresh, so a write of the
// other process is seen at once; every write replaces the file atomically under a
// lock, so two writers never lose each other's keys. A file that cannot be read, or
// holds no property-list dictionary, is never written over. A store may also be kept by
// another process that reads and writes its file on this one's behalf (SettingsStorage).
//
// The lock is a file beside the store's (<file>.lock), which only its owner may open
// (mode 0600, never opened through a symlink), so that no other user can hold it. Each
// writer, a thread of this process or another process, opens it anew and takes its
// lock; a hold is waited for two seconds at most, then the write fails with the reason,
// so that no thread, the main queue included, waits on another for long, nor behind
// another's wait.

#include "foundation/PropertyList.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// Why a store could not be used: its file could not be read; was read but holds no
// property-list dictionary within the reader's limits; or could not be written.
struct StoreError {
    enum class Kind { unreadable, corrupt, unwritable };
    Kind kind = Kind::unreadable;
    std::string message;  // names the file and the reason
};

// A store's file holds at most this, as written: a write that would make it larger
// fails with the reason. The app's store holds a few hundred octets; an app is answered
// with the whole store (SystemSettings.h).
inline constexpr std::size_t maxSettingsStoreBytes = 32 << 10;
// A store's files moved aside that are kept (UserDefaults::moveCorruptFileAside).
inline constexpr std::size_t maxFilesMovedAside = 3;
// A writer that takes no lock (an admin's editor, a restore script) may leave the file
// half written for a moment: a store that does not parse is read again this much later
// before it is called corrupt. Saves take milliseconds.
inline constexpr auto storeSettleTime = std::chrono::milliseconds(500);

// Text values, and numbers as text; absent for anything else.
std::optional<std::string> textValue(const Value& value);

// The state folder: $BRIMVALE_STATE_DIR, else $XDG_STATE_HOME/brimvale, else
// $HOME/.local/state/brimvale.
std::filesystem::path stateDirectory();

// Where a store's values are kept: its file in this process's state folder, or a
// process that keeps it for others. Each call reads or writes anew.
class SettingsStorage {
public:
    virtual ~SettingsStorage() = default;
    virtual std::optional<Dictionary> load(StoreError* error) const = 0;
    virtual bool update(const Dictionary& values, const std::vector<std::string>& removedKeys, StoreError* error) = 0;
    virtual std::optional<std::filesystem::path> moveCorruptFileAside(StoreError* error) = 0;
};

// The store kept in `file`, as described above.
std::shared_ptr<SettingsStorage> fileStorage(std::filesystem::path file);

class UserDefaults {
public:
    // The suite kept in its file here (path()), or by `storage`.
    explicit UserDefaults(std::string suiteName, std::shared_ptr<SettingsStorage> storage = nullptr);

    static std::filesystem::path suitePath(std::string_view suiteName);

    // Every value of the store; a missing file is an empty store. Absent, with the
    // reason in `error`, when the file cannot be read or is corrupt.
    std::optional<Dictionary> load(StoreError* error = nullptr) const;
    // As load, but a store that does not parse is read again storeSettleTime later
    // before it is called corrupt.
    std::optional<Dictionary> loadSettled(StoreError* error = nullptr) const;

    // These read an unusable store as an empty one.
    std::optional<Value> object(std::string_view key) const;
    // Text values, and numbers as text (textValue); absent for anything else.
    std::optional<std::string> string(std::string_view key) const;
    // Booleans, non-zero numbers and the texts "YES", "true" and "1" count as true.
    bool boolean(std::string_view key) const;
    std::optional<Dictionary> dictionary(std::string_view key) const;
    Dictionary dictionaryRepresentation() const;

    // Sets `values` and removes `removedKeys` in one read and one write. False, with
    // the file left as it was, when it could not be read or written.
    bool update(const Dictionary& values, const std::vector<std::string>& removedKeys = {},
                StoreError* error = nullptr);
    bool set(std::string_view key, Value value);
    bool remove(std::string_view key);

    // Renames the store file, when what it holds cannot be read (corrupt, read again
    // after storeSettleTime), to a free name beside it (<file>.corrupt-<local time>), so
    // that the store starts empty and the file is kept; the newest maxFilesMovedAside
    // such files of the store are kept, older ones removed. The new path; absent, with
    // the reason in `error`, when the file reads (or there is none), cannot be opened or
    // read for now (its mode, a descriptor table full, a disk's error: it may pass), or
    // cannot be moved.
    std::optional<std::filesystem::path> moveCorruptFileAside(StoreError* error = nullptr);

    const std::string& suiteName() const { return suiteName_; }
    // The suite's file in this process's state folder.
    const std::filesystem::path& path() const { return path_; }

private:
    std::string suiteName_;
    std::filesystem::path path_;
    std::shared_ptr<SettingsStorage> storage_;
};

}  // namespace foundation
