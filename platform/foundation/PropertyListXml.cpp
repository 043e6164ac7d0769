#include "foundation/PropertyListXml.h"

#include "foundation/PropertyList.h"

#include <algorithm>
#include <vector>

namespace foundation {

namespace {

constexpr std::string_view kSpace = " \t\r\n";

// libplist decodes the entities of a text part by moving the rest of the part once for
// each, which grows with the square of the part: a string of a million "&amp;" takes
// seconds. It joins the parts that CDATA sections separate, so an empty section between
// pieces of this length bounds that work to a few times the text's length, and changes
// nothing that libplist reads (an entity stays whole in one piece).
constexpr std::size_t kLongestTextPart = 64;

// A copy of an XML text with its text parts cut into pieces of kLongestTextPart octets
// where they hold entities, as libplist finds them (from "&" to the next ";" of the same
// part, a last "&" left as it is).
class TextParts {
public:
    explicit TextParts(std::string_view text) : text_(text) {}

    // Cuts one part where it would grow past the bound, never inside an entity.
    void cut(std::size_t at, std::size_t end) {
        const std::string_view part = text_.substr(0, end);
        if (part.find('&', at) == std::string_view::npos) return;
        for (std::size_t piece = at; at < end;) {
            std::size_t next = at + 1;
            if (text_[at] == '&') next = std::min(part.find(';', at), end - 1) + 1;
            if (at > piece && next - piece > kLongestTextPart) {
                cutBefore(at);
                piece = at;
            }
            at = next;
        }
    }

    // The text with its cuts; absent when no part needed one.
    std::optional<std::string> result() && {
        if (out_.empty()) return std::nullopt;
        out_.append(text_.substr(copied_));
        return std::move(out_);
    }

private:
    void cutBefore(std::size_t at) {
        constexpr std::string_view cut = "<![CDATA[]]>";
        if (out_.empty()) out_.reserve(text_.size() + text_.size() / 4);
        out_.append(text_.substr(copied_, at - copied_)).append(cut);
        copied_ = at;
    }

    std::string_view text_;
    std::string out_;
    std::size_t copied_ = 0;
};

// libplist's reading of an XML property list, step for step, building nothing: its
// scanning helpers (find_str, find_next, get_text_parts) and its main loop
// (node_from_xml). Each element it would build is counted, the nesting it keeps (the
// plist element and open dictionaries and arrays) followed, and each text part whose
// entities it decodes (in a string or a key) handed to TextParts.
class XmlWalk {
public:
    explicit XmlWalk(std::string_view text) : text_(text), parts_(text) {}

    XmlCheck run() && {
        if (!walk() && shape_ == Shape::within) shape_ = Shape::unreadable;
        return {shape_, std::move(parts_).result()};
    }

private:
    enum class Step { next, stop, fault };

    // False where libplist refuses the text, or a limit was passed; true where it
    // stops reading, its result whole.
    bool walk() {
        for (;;) {
            skipSpace();
            if (at_ >= text_.size()) return true;
            const Step step = markup();
            if (step != Step::next) return step == Step::stop && shape_ == Shape::within;
            if (shape_ != Shape::within) return false;
        }
    }

    Step markup() {
        if (text_[at_] != '<' || ++at_ >= text_.size()) return Step::fault;
        if (text_[at_] == '?') return find("?>", true) ? (at_ += 2, Step::next) : Step::fault;
        if (text_[at_] == '!') return declaration();
        return element();
    }

    // A comment or a DOCTYPE (with its internal subset); nothing else starts with "<!".
    Step declaration() {
        const std::string_view rest = text_.substr(at_);
        if (rest.size() > 3 && rest.starts_with("!--")) {
            at_ += 3;
            return find("-->", false) ? (at_ += 3, Step::next) : Step::fault;
        }
        if (rest.size() <= 8 || !rest.starts_with("!DOCTYPE")) return Step::fault;
        for (at_ += 8; at_ < text_.size();) {
            if (!findAny(" \t\r\n[>", true)) return Step::fault;
            if (text_[at_] == '[') return find("]>", true) ? (at_ += 2, Step::next) : Step::fault;
            if (text_[at_] == '>') return ++at_, Step::next;
            skipSpace();
        }
        return Step::next;
    }

    enum class Kind { container, text, scalar, unknown };

    static Kind kindOf(std::string_view name) {
        if (name == "dict" || name == "array") return Kind::container;
        if (name == "string" || name == "key") return Kind::text;
        for (std::string_view scalar : {"integer", "real", "true", "false", "data", "date"})
            if (name == scalar) return Kind::scalar;
        return Kind::unknown;
    }

    Step element() {
        const std::size_t nameStart = at_;
        if (!findAny(" \r\n\t<>", false)) return Step::fault;
        std::string_view name = text_.substr(nameStart, at_ - nameStart);
        if (text_[at_] != '>' && !findAny("<>", true)) return Step::fault;
        if (text_[at_] != '>') return Step::fault;
        const bool empty = text_[at_ - 1] == '/';
        if (empty) name = name.substr(0, std::min(name.size(), at_ - nameStart - 1));
        ++at_;
        if (name == "plist") return plistElement(empty);
        if (name.starts_with('/')) return closing(name.substr(1));
        hasContent_ = true;
        const Kind kind = kindOf(name);
        if (kind == Kind::unknown) return Step::fault;
        const bool container = kind == Kind::container;
        if (!container && !empty && !textParts(name, kind == Kind::text)) return Step::fault;
        return placed(name, container && !empty);
    }

    // An element libplist builds: counted, and put where its chain of parents says.
    Step placed(std::string_view name, bool opens) {
        if (++elements_ > maxPropertyListElements) shape_ = Shape::tooManyElements;
        if (!hasTop_) {
            hasTop_ = true;
            if (name != "dict" && name != "array") return Step::stop;  // a lone value is the whole list
            keysOfParents_.push_back(0);  // the top one takes what follows, even when it is empty
        } else if (opens) {
            keysOfParents_.push_back(0);
        } else if (name == "key" && ++keysOfParents_.back() > maxPropertyListKeys) {
            shape_ = Shape::tooManyKeys;
        }
        if (opens) {
            path_.push_back(name);
            if (path_.size() > maxPropertyListDepth) shape_ = Shape::tooDeep;
        }
        return Step::next;
    }

    // A second plist element after the top value ends the reading.
    Step plistElement(bool empty) {
        hasContent_ = false;
        if (path_.empty() && hasTop_) return Step::stop;
        if (empty) return Step::fault;
        if (++elements_ > maxPropertyListElements) shape_ = Shape::tooManyElements;
        path_.push_back("plist");
        if (path_.size() > maxPropertyListDepth) shape_ = Shape::tooDeep;
        return Step::next;
    }

    // Closing the container that takes the top's values ends the reading.
    Step closing(std::string_view name) {
        if (name == "plist" && !hasContent_) return Step::fault;
        if (path_.empty() || path_.back() != name) return Step::fault;
        path_.pop_back();
        if (name == "plist") return Step::next;
        keysOfParents_.pop_back();
        return keysOfParents_.empty() ? Step::stop : Step::next;
    }

    // The content of a value element up to its end tag: text, comments and CDATA
    // sections. The text of a string or a key is where entities are decoded.
    bool textParts(std::string_view name, bool decoded) {
        if (!decoded) skipSpace();
        for (;;) {
            const std::size_t begin = at_;
            at_ = std::min(text_.find('<', at_), text_.size());
            const std::size_t end = at_;
            if (at_ >= text_.size() || ++at_ >= text_.size()) return false;
            if (decoded && end > begin) parts_.cut(begin, end);
            if (text_[at_] == '/') break;
            if (!skipCommentOrCdata()) return false;
        }
        ++at_;
        if (at_ + name.size() >= text_.size() || !text_.substr(at_).starts_with(name)) return false;
        at_ += name.size();
        skipSpace();
        return at_ < text_.size() && text_[at_++] == '>';
    }

    // From the "!" after a "<" within a value, past its comment or CDATA section.
    bool skipCommentOrCdata() {
        if (text_[at_] != '!' || ++at_ + 1 >= text_.size()) return false;
        if (text_[at_] == '-' && text_[at_ + 1] == '-') {
            at_ += 2;
            if (!find("-->", false)) return false;
        } else if (text_[at_] == '[' && ++at_ + 8 < text_.size() && text_.substr(at_).starts_with("CDATA[")) {
            at_ += 6;
            if (!find("]]>", false)) return false;
        } else {
            return false;
        }
        at_ += 3;
        return true;
    }

    void skipSpace() {
        while (at_ < text_.size() && kSpace.find(text_[at_]) != std::string_view::npos) ++at_;
    }

    // Past a quoted run, from its opening quote to its closing one; false when unclosed.
    bool skipQuoted() {
        at_ = text_.find('"', at_ + 1);
        if (at_ != std::string_view::npos) return true;
        at_ = text_.size();
        return false;
    }

    // To the first `what` from here, passing over quoted runs when `quotes`.
    bool find(std::string_view what, bool quotes) {
        for (; at_ + what.size() <= text_.size(); ++at_) {
            if (text_.substr(at_, what.size()) == what) return true;
            if (quotes && text_[at_] == '"' && !skipQuoted()) return false;
        }
        return false;
    }

    // To the first of `chars` from here, passing over quoted runs when `quotes`.
    bool findAny(std::string_view chars, bool quotes) {
        for (; at_ < text_.size(); ++at_) {
            if (quotes && text_[at_] == '"') {
                if (!skipQuoted()) return false;
                continue;
            }
            if (chars.find(text_[at_]) != std::string_view::npos) return true;
        }
        return false;
    }

    std::string_view text_;
    TextParts parts_;
    std::size_t at_ = 0;
    std::vector<std::string_view> path_;  // the plist element and the open containers, as libplist's node path
    // The keys of each container from the top to the one that takes the next value, as
    // libplist's chain of parents (an empty top container takes what follows it).
    std::vector<std::size_t> keysOfParents_;
    std::size_t elements_ = 0;
    bool hasTop_ = false;
    bool hasContent_ = false;
    Shape shape_ = Shape::within;
};

}  // namespace

XmlCheck checkXml(std::string_view text) { return XmlWalk(text).run(); }

}  // namespace foundation
