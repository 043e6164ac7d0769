#include "foundation/PropertyList.h"

#include "foundation/PropertyListXml.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>

namespace foundation {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

Value fromNode(plist_t node);

// Not by index: libplist finds an item of a binary list's array by walking to it.
Array arrayFromNode(plist_t node) {
    Array array;
    plist_array_iter iter = nullptr;
    plist_array_new_iter(node, &iter);
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(node, iter, &item);
        if (!item) break;
        array.push_back(fromNode(item));
    }
    std::free(iter);
    return array;
}

Dictionary dictionaryFromNode(plist_t node) {
    Dictionary dictionary;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iter, &key, &item);
        if (!item) break;
        dictionary.emplace(key ? key : "", fromNode(item));
        std::free(key);
    }
    std::free(iter);
    return dictionary;
}

Value fromNode(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return Value(flag != 0);
    }
    case PLIST_UINT: {
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        return Value(static_cast<std::int64_t>(number));
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return Value(number);
    }
    case PLIST_STRING: {
        // Not plist_get_string_val, which aborts on a text holding a zero byte.
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return Value(text ? std::string(text, length) : std::string());
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        Data data(bytes, bytes + length);
        std::free(bytes);
        return Value(std::move(data));
    }
    case PLIST_ARRAY:
        return Value(arrayFromNode(node));
    case PLIST_DICT:
        return Value(dictionaryFromNode(node));
    default:
        // Dates and keyed-archive identifiers are not used by this system.
        return Value(std::string());
    }
}

plist_t toNode(const Value& value) {
    return std::visit(
        [](const auto& item) -> plist_t {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return plist_new_string(item.c_str());
            } else if constexpr (std::is_same_v<T, bool>) {
                return plist_new_bool(item ? 1 : 0);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return plist_new_uint(static_cast<uint64_t>(item));
            } else if constexpr (std::is_same_v<T, double>) {
                return plist_new_real(item);
            } else if constexpr (std::is_same_v<T, Data>) {
                return plist_new_data(reinterpret_cast<const char*>(item.data()), item.size());
            } else if constexpr (std::is_same_v<T, Array>) {
                plist_t array = plist_new_array();
                for (const Value& element : item) plist_array_append_item(array, toNode(element));
                return array;
            } else {
                plist_t dictionary = plist_new_dict();
                for (const auto& [key, element] : item)
                    plist_dict_set_item(dictionary, key.c_str(), toNode(element));
                return dictionary;
            }
        },
        static_cast<const Value::variant&>(value));
}

// A binary property list's object table, read only as far as nesting goes.
class BinaryObjects {
public:
    explicit BinaryObjects(std::string_view bytes) : bytes_(bytes) {
        constexpr std::size_t header = 8, trailer = 32;
        if (bytes.size() < header + trailer) return;
        const std::size_t end = bytes.size() - trailer;
        offsetSize_ = byte(end + 6);
        refSize_ = byte(end + 7);
        count_ = number(end + 8, 8);
        top_ = number(end + 16, 8);
        const std::uint64_t table = number(end + 24, 8);
        valid_ = offsetSize_ >= 1 && offsetSize_ <= 8 && refSize_ >= 1 && refSize_ <= 8 && top_ < count_ &&
                 table >= header && table <= end && count_ <= (end - table) / offsetSize_;
        table_ = table;
    }

    bool valid() const { return valid_; }
    std::uint64_t count() const { return count_; }
    std::uint64_t top() const { return top_; }

    // What an object holds: the objects an array, set or dictionary refers to (none for
    // other objects), and the octets of a text or data; absent when it cannot be read.
    struct Object {
        std::vector<std::uint64_t> children;
        std::uint64_t octets = 0;
        std::uint64_t keys = 0;  // of a dictionary
    };
    std::optional<Object> object(std::uint64_t index) const {
        const std::uint64_t offset = number(table_ + index * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= table_) return std::nullopt;
        const unsigned marker = byte(offset);
        const unsigned type = marker >> 4;
        const bool container = type >= 0xA && type <= 0xD, text = type >= 0x4 && type <= 0x6;
        if (!container && !text) return Object{};
        std::uint64_t at = offset + 1;
        const auto items = itemCount(marker, at);
        if (!items) return std::nullopt;
        if (text) return textObject(type, *items, at);
        if (type != 0xD) return references(at, *items, 1);
        auto dictionary = references(at, *items, 2);  // keys, then values
        if (dictionary) dictionary->keys = *items;
        return dictionary;
    }

private:
    // The count of items of the object whose marker is read; when the marker says that
    // it follows as an integer object at `at`, moved past it. Absent when unreadable.
    std::optional<std::uint64_t> itemCount(unsigned marker, std::uint64_t& at) const {
        if ((marker & 0xF) != 0xF) return marker & 0xF;
        if (at >= table_ || byte(at) >> 4 != 1 || (byte(at) & 0xF) > 3) return std::nullopt;
        const unsigned size = 1u << (byte(at) & 0xF);
        if (at + 1 + size > table_) return std::nullopt;
        const std::uint64_t items = number(at + 1, size);
        at += 1 + size;
        return items;
    }

    // A text of `items` units from `at`; UTF-16 text becomes up to three octets a unit.
    std::optional<Object> textObject(unsigned type, std::uint64_t items, std::uint64_t at) const {
        const bool utf16 = type == 0x6;
        if (items > table_ || (utf16 ? items * 2 : items) > table_ - at) return std::nullopt;
        return Object{{}, utf16 ? items * 3 : items};
    }

    // The `items` groups of `perItem` references from `at`, each to an object of the table.
    std::optional<Object> references(std::uint64_t at, std::uint64_t items, unsigned perItem) const {
        if (items > table_) return std::nullopt;
        const std::uint64_t count = items * perItem;
        if (count > (table_ - at) / refSize_) return std::nullopt;
        Object read{std::vector<std::uint64_t>(count)};
        for (std::uint64_t i = 0; i < count; ++i) {
            read.children[i] = number(at + i * refSize_, refSize_);
            if (read.children[i] >= count_) return std::nullopt;
        }
        return read;
    }

    unsigned byte(std::uint64_t at) const { return static_cast<unsigned char>(bytes_[at]); }
    std::uint64_t number(std::uint64_t at, unsigned size) const {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i) value = value << 8 | byte(at + i);
        return value;
    }

    std::string_view bytes_;
    bool valid_ = false;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t top_ = 0;
    std::uint64_t table_ = 0;  // where the objects end
};

// The nesting, the elements and the octets of texts and data of a binary property list
// as libplist would build it: an object that several refer to is built once for each,
// so a few octets that refer to one long text many times would build far more than a
// file may hold. Counted no further than one past each limit; `unreadable` when its
// objects cannot be followed or refer to themselves in a loop.
class BinaryWalk {
public:
    explicit BinaryWalk(const BinaryObjects& objects)
        : objects_(objects), height_(objects.count(), unknown), elements_(objects.count(), 0),
          octets_(objects.count(), 0) {}

    Shape run() && {
        Shape step = enter(objects_.top());
        while (step == Shape::within && !path_.empty()) step = next();
        if (step != Shape::within) return step;
        // Reached through objects walked before, the nesting may exceed what the path did.
        return height_[objects_.top()] > depthLimit ? Shape::tooDeep : Shape::within;
    }

private:
    // Its XML form nests one level more, in its plist element.
    static constexpr std::size_t depthLimit = maxPropertyListDepth - 1, elementLimit = maxPropertyListElements;
    static constexpr std::uint64_t octetLimit = maxPropertyListBytes;
    // Each object's height, elements and octets are remembered, so it is walked once.
    static constexpr std::uint16_t unknown = 0, onPath = UINT16_MAX;
    static_assert(depthLimit + 1 < onPath);

    struct Frame {
        std::uint64_t object;
        std::vector<std::uint64_t> children;
        std::size_t next = 0;
        std::size_t height = 1;
        std::size_t elements = 1;
        std::uint64_t octets = 0;
    };

    Shape enter(std::uint64_t object) {
        auto read = objects_.object(object);
        if (!read) return Shape::unreadable;
        if (read->keys > maxPropertyListKeys) return Shape::tooManyKeys;
        height_[object] = onPath;
        path_.push_back({object, std::move(read->children), 0, 1, 1, std::min(read->octets, octetLimit + 1)});
        return Shape::within;
    }

    // From the object atop the path: its next child entered, or counted when walked
    // before; with none left, the object done.
    Shape next() {
        if (path_.size() > depthLimit) return Shape::tooDeep;
        Frame& frame = path_.back();
        if (frame.elements > elementLimit) return Shape::tooManyElements;
        if (frame.octets > octetLimit) return Shape::tooLarge;
        if (frame.next == frame.children.size()) {
            done();
            return Shape::within;
        }
        const std::uint64_t child = frame.children[frame.next++];
        if (height_[child] == onPath) return Shape::unreadable;
        if (height_[child] == unknown) return enter(child);
        add(frame, height_[child], elements_[child], octets_[child]);
        return Shape::within;
    }

    // The object atop the path remembered, and counted in its parent.
    void done() {
        const Frame frame = std::move(path_.back());
        path_.pop_back();
        height_[frame.object] = static_cast<std::uint16_t>(std::min(frame.height, depthLimit + 1));
        elements_[frame.object] = frame.elements;
        octets_[frame.object] = frame.octets;
        if (!path_.empty()) add(path_.back(), frame.height, frame.elements, frame.octets);
    }

    static void add(Frame& frame, std::size_t childHeight, std::size_t childElements, std::uint64_t childOctets) {
        frame.height = std::max(frame.height, childHeight + 1);
        frame.elements = std::min(frame.elements + childElements, elementLimit + 1);
        frame.octets = std::min(frame.octets + childOctets, octetLimit + 1);
    }

    const BinaryObjects& objects_;
    std::vector<std::uint16_t> height_;
    std::vector<std::size_t> elements_;
    std::vector<std::uint64_t> octets_;
    std::vector<Frame> path_;
};

Shape binaryShape(std::string_view bytes) {
    const BinaryObjects objects(bytes);
    if (!objects.valid()) return Shape::unreadable;
    if (objects.count() > maxPropertyListElements) return Shape::tooManyElements;
    return BinaryWalk(objects).run();
}

bool needsQuotes(const std::string& text) {
    if (text.empty()) return true;
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '_' && c != '.' && c != '/') return true;
    return false;
}

// How `describe` writes each kind of value.
struct Describer {
    std::string operator()(const std::string& text) const {
        if (!needsQuotes(text)) return text;
        std::string quoted = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        return quoted + "\"";
    }
    std::string operator()(bool flag) const { return flag ? "1" : "0"; }
    std::string operator()(std::int64_t number) const { return std::to_string(number); }
    std::string operator()(double number) const {
        std::ostringstream out;
        out << number;
        return out.str();
    }
    std::string operator()(const Data& data) const {
        static const char* digits = "0123456789abcdef";
        std::string hex = "<";
        for (size_t i = 0; i < data.size(); ++i) {
            if (i && i % 4 == 0) hex += ' ';
            hex += digits[data[i] >> 4];
            hex += digits[data[i] & 15];
        }
        return hex + ">";
    }
    std::string operator()(const Array& array) const {
        std::string text = "(";
        for (size_t i = 0; i < array.size(); ++i) text += (i ? ", " : "") + describe(array[i]);
        return text + ")";
    }
    std::string operator()(const Dictionary& dictionary) const {
        std::string text = "{";
        for (const auto& [key, element] : dictionary) text += (*this)(key) + " = " + describe(element) + "; ";
        return text + "}";
    }
};

// What reading an open file came to: the errno of what failed, whether it is a
// regular file and beyond the size limit, and the bytes read.
struct FileContents {
    int error = 0;
    bool regular = false;
    bool tooLarge = false;
    std::string bytes;
};

// Reads until the end of the file or one chunk past the limit; the errno of a read
// that failed, else 0.
int readUntilEndOrPastLimit(int file, std::string& bytes) {
    char chunk[1 << 16];
    while (bytes.size() <= maxPropertyListBytes) {
        const ssize_t got = ::read(file, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return 0;
}

// Only a regular file is read, and only when it reports a size within the limit. The
// size it reports is not trusted: one that grows while it is read stops one chunk
// past the limit.
FileContents readOpenFile(int file) {
    FileContents contents;
    struct stat status {};
    if (::fstat(file, &status) != 0) {
        contents.error = errno;
        return contents;
    }
    if (S_ISDIR(status.st_mode)) {
        contents.error = EISDIR;
        return contents;
    }
    contents.regular = S_ISREG(status.st_mode);
    contents.tooLarge = static_cast<std::uintmax_t>(status.st_size) > maxPropertyListBytes;
    if (!contents.regular || contents.tooLarge) return contents;
    contents.bytes.reserve(static_cast<std::size_t>(status.st_size));
    contents.error = readUntilEndOrPastLimit(file, contents.bytes);
    contents.tooLarge = contents.bytes.size() > maxPropertyListBytes;
    return contents;
}

}  // namespace

std::string tooDeepReason() { return "nested deeper than " + std::to_string(maxPropertyListDepth) + " levels"; }
std::string tooManyElementsReason() { return "more than " + std::to_string(maxPropertyListElements) + " elements"; }
std::string tooManyKeysReason() {
    return "a dictionary of more than " + std::to_string(maxPropertyListKeys) + " keys";
}
std::string tooLargeReason() { return "larger than " + std::to_string(maxPropertyListBytes >> 20) + " MiB"; }

std::string describe(const Value& value) {
    return std::visit(Describer{}, static_cast<const Value::variant&>(value));
}

namespace {

// libplist builds every element, and frees them (and reads a binary list) once per
// level of nesting, recursing as fromNode does: both are checked before it reads.
XmlCheck check(std::string_view bytes) {
    if (bytes.size() > maxPropertyListBytes) return {Shape::tooLarge, std::nullopt};
    if (bytes.starts_with("bplist")) return {binaryShape(bytes), std::nullopt};
    return checkXml(bytes);
}

std::optional<std::string> reasonFor(Shape shape) {
    switch (shape) {
    case Shape::tooDeep: return tooDeepReason();
    case Shape::tooManyElements: return tooManyElementsReason();
    case Shape::tooManyKeys: return tooManyKeysReason();
    case Shape::tooLarge: return tooLargeReason();
    case Shape::within:
    case Shape::unreadable: break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> boundExceeded(std::string_view bytes) { return reasonFor(check(bytes).shape); }

std::string notSavedReason(const std::string& reason) { return "not saved, its reader would refuse it: " + reason; }

std::optional<Value> parsePropertyList(std::string_view bytes, std::string* error) {
    auto refuse = [error](std::string reason) -> std::optional<Value> {
        if (error) *error = std::move(reason);
        return std::nullopt;
    };
    const XmlCheck checked = check(bytes);
    if (auto beyond = reasonFor(checked.shape)) return refuse(std::move(*beyond));
    const std::string_view text = checked.cut ? std::string_view(*checked.cut) : bytes;
    plist_t root = nullptr;
    if (checked.shape == Shape::within && !text.empty())
        plist_from_memory(text.data(), static_cast<uint32_t>(text.size()), &root);
    if (!root) return refuse("not a property list");
    PlistPtr owner(root);
    return fromNode(root);
}

std::string serializePropertyList(const Value& value) {
    PlistPtr root(toNode(value));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::string text(xml ? xml : "", length);
    plist_to_xml_free(xml);
    return text;
}

std::optional<std::string> readFileWithinLimit(const std::filesystem::path& path, ReadError* error) {
    auto fail = [&](ReadError::Kind kind, const std::string& reason) -> std::optional<std::string> {
        if (error) *error = {kind, path.string() + ": " + reason};
        return std::nullopt;
    };
    // Not blocking, so that a FIFO is seen for what it is before anyone waits on it.
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file < 0) return fail(errno == ENOENT ? ReadError::Kind::missing : ReadError::Kind::unreadable, std::strerror(errno));
    FileContents contents = readOpenFile(file);
    ::close(file);
    if (contents.error) return fail(ReadError::Kind::unreadable, std::strerror(contents.error));
    if (!contents.regular) return fail(ReadError::Kind::unreadable, "not a regular file");
    if (contents.tooLarge) return fail(ReadError::Kind::malformed, tooLargeReason());
    return std::move(contents.bytes);
}

std::optional<Value> readPropertyList(const std::filesystem::path& path, ReadError* error) {
    auto bytes = readFileWithinLimit(path, error);
    if (!bytes) return std::nullopt;
    std::string reason;
    auto value = parsePropertyList(*bytes, &reason);
    if (!value && error) *error = {ReadError::Kind::malformed, path.string() + ": " + reason};
    return value;
}

namespace {

// Whether the writer of a temporary file whose name ends in "<pid>.<n>" may still run:
// yes unless that process is gone, and for a name of another shape, which is not ours.
bool writerMayRun(std::string_view pidAndNumber) {
    const char* const last = pidAndNumber.data() + pidAndNumber.size();
    pid_t pid = 0;
    unsigned long long number = 0;
    auto [dot, pidFailure] = std::from_chars(pidAndNumber.data(), last, pid);
    if (pidFailure != std::errc() || pid <= 0 || dot == last || *dot != '.') return true;
    auto [end, numberFailure] = std::from_chars(dot + 1, last, number);
    if (numberFailure != std::errc() || end != last) return true;
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Links followed in a row at most, as the system's own path lookup does.
constexpr int kMostLinks = 40;

bool writeAll(int file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(file, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A rename reaches the disk with its folder. A folder that cannot be synced (EINVAL:
// the file system keeps nothing to sync) has nothing to wait for.
bool syncFolder(const std::filesystem::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool synced = ::fsync(descriptor) == 0 || errno == EINVAL;
    const int failure = errno;
    ::close(descriptor);
    errno = failure;
    return synced;
}

// A writer killed between its temporary file and the rename leaves that file behind:
// those of writers that are gone are removed, a live writer's never.
void removeDeadWritersFiles(const std::filesystem::path& path) {
    const std::string prefix = path.filename().string() + ".tmp.";
    std::error_code error;
    for (std::filesystem::directory_iterator entry(path.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code ignored;
        if (name.starts_with(prefix) && !writerMayRun(std::string_view(name).substr(prefix.size())))
            std::filesystem::remove(entry->path(), ignored);
    }
}

}  // namespace

std::filesystem::path linkTarget(std::filesystem::path path) {
    std::error_code error;
    for (int link = 0; link < kMostLinks && std::filesystem::is_symlink(path, error); ++link) {
        const std::filesystem::path next = std::filesystem::read_symlink(path, error);
        if (error) break;
        path = path.parent_path() / next;  // an absolute target replaces the whole path
    }
    return path;
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    const std::filesystem::path target = linkTarget(path);
    removeDeadWritersFiles(target);
    std::random_device random;
    auto temporary = target;
    temporary += ".tmp." + std::to_string(getpid()) + "." + std::to_string(random());
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0) return false;
    // A file replaced keeps its mode (an admin's 0640 stays 0640), not this process's umask's.
    struct stat replaced {};
    const bool keepsMode = ::stat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
    const bool written = (!keepsMode || ::fchmod(file, replaced.st_mode & 07777) == 0) && writeAll(file, bytes) &&
                         ::fsync(file) == 0;
    int failure = errno;
    ::close(file);
    if (written && ::rename(temporary.c_str(), target.c_str()) == 0) return syncFolder(target.parent_path());
    if (written) failure = errno;
    ::unlink(temporary.c_str());
    errno = failure;
    return false;
}

bool writePropertyListAtomically(const std::filesystem::path& path, const Value& value) {
    return writeFileAtomically(path, serializePropertyList(value));
}

std::map<std::string, std::string> textEntries(const Dictionary& dictionary) {
    std::map<std::string, std::string> entries;
    for (const auto& [key, value] : dictionary)
        if (const std::string* text = value.string()) entries.emplace(key, *text);
    return entries;
}

}  // namespace foundation
