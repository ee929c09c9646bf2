#include "route_core/parse/quick_xml.h"

#include "route_core/parse/field_text.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace route_core::parse {
namespace {

inline unsigned char uc(char c) { return static_cast<unsigned char>(c); }

// What stops a run of plain bytes, for each place a run can be in. 0 is plain.
enum Stop : unsigned char { plain = 0, stop = 1 };

struct Tables {
    std::array<unsigned char, 256> text{}, cdata{}, comment{}, instruction{}, value{}, nameStart{}, name{};
    Tables() {
        for (int c = 0; c < 0x20; ++c) text[c] = cdata[c] = comment[c] = instruction[c] = value[c] = stop;
        text['\t'] = text['\n'] = cdata['\t'] = cdata['\n'] = plain;
        comment['\t'] = comment['\n'] = comment['\r'] = instruction['\t'] = instruction['\n'] = instruction['\r'] =
            plain;
        // U+FFFE and U+FFFF start with this byte; XML holds neither.
        text[0xEF] = cdata[0xEF] = comment[0xEF] = instruction[0xEF] = value[0xEF] = stop;
        instruction['?'] = stop;
        text['<'] = text['&'] = text[']'] = stop;
        cdata[']'] = stop;
        comment['-'] = stop;
        value['<'] = value['&'] = value['"'] = value['\''] = stop;
        for (int c = 'a'; c <= 'z'; ++c) nameStart[c] = name[c] = 1;
        for (int c = 'A'; c <= 'Z'; ++c) nameStart[c] = name[c] = 1;
        for (int c = '0'; c <= '9'; ++c) name[c] = 1;
        nameStart['_'] = name['_'] = name['-'] = name['.'] = 1;
        // A colon is part of a name as scanned; where it may stand is checked after.
        nameStart[':'] = name[':'] = 2;
    }
};
const Tables kTables;

inline bool isXmlSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

bool isXmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

size_t encodeUtf8(std::uint32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

class Scanner {
public:
    Scanner(std::string_view text, XmlHandler& handler)
        : p_(text.data()), end_(text.data() + text.size()), handler_(handler) {}

    bool run() {
        // The general reader drops the same white space before it starts.
        while (p_ < end_ && isSpace(*p_)) ++p_;
        if (startsWith("<?xml") && end_ - p_ > 5 && isXmlSpace(p_[5])) {
            if (!declaration()) return false;
        }
        if (!misc()) return false;
        if (p_ >= end_ || *p_ != '<') return false;
        ++p_;
        if (!startTag()) return false;
        if (!open_.empty() && !content()) return false;
        return misc() && p_ == end_;
    }

private:
    const char* p_;
    const char* end_;
    XmlHandler& handler_;
    // Open elements' names as written, for their end tags.
    std::vector<std::string_view> open_;
    std::vector<XmlAttribute> attributes_;
    std::vector<std::string_view> written_;   // every attribute name of the tag, for duplicates
    std::vector<std::string_view> prefixed_;  // local names of its prefixed attributes
    // Local names by their first place in the text: the same name always goes out at one address.
    std::array<std::string_view, 1024> names_{};
    size_t nameCount_ = 0;

    bool startsWith(std::string_view s) const {
        return static_cast<size_t>(end_ - p_) >= s.size() && std::memcmp(p_, s.data(), s.size()) == 0;
    }
    bool skipSpace() {
        const char* const from = p_;
        const char* q = p_;
        while (q < end_ && isXmlSpace(*q)) ++q;
        p_ = q;
        return q != from;
    }
    void pass(const char* from, const char* to) {
        if (to > from) handler_.text(std::string_view(from, static_cast<size_t>(to - from)));
    }
    // At 0xEF: whether the character there is one XML cannot hold.
    bool badEf() const { return end_ - p_ >= 3 && uc(p_[1]) == 0xBF && (uc(p_[2]) == 0xBE || uc(p_[2]) == 0xBF); }

    std::string_view intern(std::string_view n) {
        size_t h = (n.size() * 131 + uc(n.front()) * 31 + uc(n.back()) * 7 + uc(n[n.size() / 2])) & (names_.size() - 1);
        for (;;) {
            std::string_view& slot = names_[h];
            if (slot.data() == nullptr) {
                // A text with this many names is no route file: the general reader takes it.
                if (++nameCount_ > names_.size() / 2) return {};
                slot = n;
                return n;
            }
            if (slot.size() == n.size() && same(slot.data(), n.data(), n.size())) return slot;
            h = (h + 1) & (names_.size() - 1);
        }
    }

    // A name of ASCII characters with at most one colon, not at either end; `colon` is where it
    // stands in the name, npos when there is none.
    std::string_view name(size_t& colon) {
        const char* from = p_;
        if (p_ >= end_ || !kTables.nameStart[uc(*p_)]) return {};
        const char* colonAt = nullptr;
        int colons = 0;
        // Hot loops run on a local pointer: the member would be stored back at every byte.
        const char* q = p_;
        for (; q < end_; ++q) {
            const unsigned char k = kTables.name[uc(*q)];
            if (k == 0) break;
            if (k == 2) {
                colonAt = q;
                ++colons;
            }
        }
        p_ = q;
        if (colons > 1 || colonAt == from || colonAt == p_ - 1) return {};
        // Past the name: anything outside ASCII would have been part of it.
        if (p_ < end_ && uc(*p_) >= 0x80) return {};
        colon = colonAt ? static_cast<size_t>(colonAt - from) : std::string_view::npos;
        return std::string_view(from, static_cast<size_t>(p_ - from));
    }

    static bool same(const char* a, const char* b, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    bool declaration() {
        p_ += 5;
        // 1 for the pseudo-attribute read, 0 when the next one is not it, -1 when it is but is
        // not well-formed.
        auto pseudo = [&](std::string_view key, std::string_view& value) {
            const char* back = p_;
            if (!skipSpace() || !startsWith(key)) {
                p_ = back;
                return 0;
            }
            p_ += key.size();
            skipSpace();
            if (p_ >= end_ || *p_ != '=') return -1;
            ++p_;
            skipSpace();
            if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) return -1;
            const char quote = *p_++;
            const char* from = p_;
            while (p_ < end_ && *p_ != quote && *p_ != '<' && *p_ != '>' && *p_ != '?') ++p_;
            if (p_ >= end_ || *p_ != quote) return -1;
            value = std::string_view(from, static_cast<size_t>(p_ - from));
            ++p_;
            return 1;
        };
        std::string_view version, encoding, standalone;
        if (pseudo("version", version) != 1 || version != "1.0") return false;
        const int hasEncoding = pseudo("encoding", encoding);
        if (hasEncoding < 0) return false;
        if (hasEncoding > 0) {
            // The name is checked; what it names is not used, as in the general reader.
            if (encoding.empty() || !((encoding[0] | 0x20) >= 'a' && (encoding[0] | 0x20) <= 'z')) return false;
            for (char c : encoding) {
                const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '.' || c == '_' || c == '-';
                if (!ok) return false;
            }
            // Text declared in a wider form is not text this reader can take as it is.
            auto startsLower = [&](std::string_view prefix) {
                if (encoding.size() < prefix.size()) return false;
                for (size_t i = 0; i < prefix.size(); ++i)
                    if ((encoding[i] | 0x20) != prefix[i]) return false;
                return true;
            };
            if (startsLower("utf-16") || startsLower("utf-32") || startsLower("ucs") || startsLower("utf16") ||
                startsLower("utf32"))
                return false;
        }
        const int hasStandalone = pseudo("standalone", standalone);
        if (hasStandalone < 0 || (hasStandalone > 0 && standalone != "yes" && standalone != "no")) return false;
        skipSpace();
        if (!startsWith("?>")) return false;
        p_ += 2;
        return true;
    }

    // White space, comments and processing instructions outside the root element.
    bool misc() {
        for (;;) {
            skipSpace();
            if (startsWith("<!--")) {
                p_ += 4;
                if (!comment()) return false;
            } else if (startsWith("<?")) {
                p_ += 2;
                if (!instruction()) return false;
            } else {
                return true;
            }
        }
    }

    // After "<?": a processing instruction, which the reader passes over, to past "?>".
    bool instruction() {
        size_t colon;
        const std::string_view target = name(colon);
        // "xml" in any case is reserved; a colon in the target is the general reader's to judge.
        if (target.empty() || colon != std::string_view::npos) return false;
        if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
            return false;
        if (startsWith("?>")) {
            p_ += 2;
            return true;
        }
        if (!skipSpace()) return false;
        for (;;) {
            while (p_ < end_ && !kTables.instruction[uc(*p_)]) ++p_;
            if (p_ >= end_) return false;
            if (*p_ == '?') {
                if (end_ - p_ >= 2 && p_[1] == '>') {
                    p_ += 2;
                    return true;
                }
                ++p_;
            } else if (uc(*p_) == 0xEF) {
                if (badEf()) return false;
                ++p_;
            } else {
                return false;
            }
        }
    }

    // After "<!--": to past "-->", with no "--" inside.
    bool comment() {
        for (;;) {
            while (p_ < end_ && !kTables.comment[uc(*p_)]) ++p_;
            if (p_ >= end_) return false;
            if (*p_ == '-') {
                if (end_ - p_ >= 2 && p_[1] == '-') {
                    if (end_ - p_ >= 3 && p_[2] == '>') {
                        p_ += 3;
                        return true;
                    }
                    return false;
                }
                ++p_;
            } else if (uc(*p_) == 0xEF) {
                if (badEf()) return false;
                ++p_;
            } else {
                return false;
            }
        }
    }

    // After "<![CDATA[": its text, line ends as one newline, to past "]]>".
    bool cdata() {
        const char* run = p_;
        for (;;) {
            while (p_ < end_ && !kTables.cdata[uc(*p_)]) ++p_;
            if (p_ >= end_) return false;
            const char c = *p_;
            if (c == ']') {
                if (end_ - p_ >= 3 && p_[1] == ']' && p_[2] == '>') {
                    pass(run, p_);
                    p_ += 3;
                    return true;
                }
                ++p_;
            } else if (c == '\r') {
                pass(run, p_);
                handler_.text("\n");
                ++p_;
                if (p_ < end_ && *p_ == '\n') ++p_;
                run = p_;
            } else if (uc(c) == 0xEF) {
                if (badEf()) return false;
                ++p_;
            } else {
                return false;
            }
        }
    }

    // After '&': the predefined entities and character references, decoded; nothing else.
    bool reference() {
        char out[4];
        size_t n = 0;
        if (startsWith("lt;")) {
            out[n++] = '<';
            p_ += 3;
        } else if (startsWith("gt;")) {
            out[n++] = '>';
            p_ += 3;
        } else if (startsWith("amp;")) {
            out[n++] = '&';
            p_ += 4;
        } else if (startsWith("apos;")) {
            out[n++] = '\'';
            p_ += 5;
        } else if (startsWith("quot;")) {
            out[n++] = '"';
            p_ += 5;
        } else if (startsWith("#")) {
            ++p_;
            const bool hex = p_ < end_ && *p_ == 'x';
            if (hex) ++p_;
            std::uint32_t value = 0;
            int digits = 0;
            for (; p_ < end_ && *p_ != ';'; ++p_, ++digits) {
                const char c = *p_;
                unsigned d;
                if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
                else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
                    d = static_cast<unsigned>((c | 0x20) - 'a' + 10);
                else return false;
                value = value * (hex ? 16 : 10) + d;
                if (value > 0x10FFFF) return false;
            }
            if (p_ >= end_ || digits == 0 || !isXmlChar(value)) return false;
            ++p_;
            n = encodeUtf8(value, out);
        } else {
            return false;
        }
        handler_.text(std::string_view(out, n));
        return true;
    }

    // After '<': a start tag and its attributes; an empty element ends at once.
    bool startTag() {
        size_t colon;
        const std::string_view qname = name(colon);
        if (qname.empty()) return false;
        // A prefix of xmlns on an element is an error the general reader words itself.
        if (colon == 5 && same(qname.data(), "xmlns", 5)) return false;
        attributes_.clear();
        written_.clear();
        prefixed_.clear();
        bool empty = false;
        for (;;) {
            const bool space = skipSpace();
            if (p_ >= end_) return false;
            if (*p_ == '>') {
                ++p_;
                break;
            }
            if (*p_ == '/') {
                if (end_ - p_ < 2 || p_[1] != '>') return false;
                p_ += 2;
                empty = true;
                break;
            }
            if (!space) return false;
            size_t attrColon;
            const std::string_view attr = name(attrColon);
            if (attr.empty()) return false;
            skipSpace();
            if (p_ >= end_ || *p_ != '=') return false;
            ++p_;
            skipSpace();
            if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) return false;
            const char quote = *p_++;
            const char* from = p_;
            for (;;) {
                const char* q = p_;
                while (q < end_ && !kTables.value[uc(*q)]) ++q;
                p_ = q;
                if (p_ >= end_) return false;
                if (*p_ == quote) break;
                if (*p_ == '"' || *p_ == '\'') {
                    ++p_;
                } else if (uc(*p_) == 0xEF) {
                    if (badEf()) return false;
                    ++p_;
                } else {
                    // '<', a reference, or white space the general reader would turn into spaces.
                    return false;
                }
            }
            const std::string_view value(from, static_cast<size_t>(p_ - from));
            ++p_;
            for (std::string_view seen : written_)
                if (seen.size() == attr.size() && same(seen.data(), attr.data(), attr.size())) return false;
            written_.push_back(attr);
            if (attr.size() == 5 && same(attr.data(), "xmlns", 5)) continue;
            if (attrColon == 5 && same(attr.data(), "xmlns", 5)) {
                // Binding the reserved prefixes is an error the general reader words itself.
                if (attr.size() >= 9 && (attr.substr(6, 3) == "xml")) return false;
                continue;
            }
            // A prefixed attribute never reaches the handler; two of one local name could name
            // one attribute through two prefixes, which the general reader judges itself.
            if (attrColon != std::string_view::npos) {
                const std::string_view local = attr.substr(attrColon + 1);
                for (std::string_view seen : prefixed_)
                    if (seen.size() == local.size() && same(seen.data(), local.data(), local.size())) return false;
                prefixed_.push_back(local);
                continue;
            }
            attributes_.push_back({attr, value});
        }
        if (open_.size() + 1 > static_cast<size_t>(kMaxXmlDepth)) return false;
        const std::string_view local = intern(colon == std::string_view::npos ? qname : qname.substr(colon + 1));
        if (local.empty()) return false;
        open_.push_back(qname);
        handler_.startElement(local, attributes_);
        if (empty) {
            open_.pop_back();
            handler_.endElement();
        }
        return true;
    }

    // After "</": the end tag of the innermost open element.
    bool endTag() {
        const std::string_view qname = open_.back();
        if (static_cast<size_t>(end_ - p_) < qname.size() || !same(p_, qname.data(), qname.size())) return false;
        p_ += qname.size();
        if (p_ < end_ && kTables.name[uc(*p_)]) return false;
        skipSpace();
        if (p_ >= end_ || *p_ != '>') return false;
        ++p_;
        open_.pop_back();
        handler_.endElement();
        return true;
    }

    // Inside the root element, to past its end tag.
    bool content() {
        const char* run = p_;
        for (;;) {
            const char* q = p_;
            while (q < end_ && !kTables.text[uc(*q)]) ++q;
            p_ = q;
            if (p_ >= end_) return false;
            const char c = *p_;
            if (c == '<') {
                pass(run, p_);
                ++p_;
                if (p_ >= end_) return false;
                if (*p_ == '/') {
                    ++p_;
                    if (!endTag()) return false;
                    if (open_.empty()) return true;
                } else if (*p_ == '!') {
                    if (startsWith("!--")) {
                        p_ += 3;
                        if (!comment()) return false;
                    } else if (startsWith("![CDATA[")) {
                        p_ += 8;
                        if (!cdata()) return false;
                    } else {
                        return false;
                    }
                } else if (*p_ == '?') {
                    ++p_;
                    if (!instruction()) return false;
                } else if (!startTag()) {
                    return false;
                }
                run = p_;
            } else if (c == '&') {
                pass(run, p_);
                ++p_;
                if (!reference()) return false;
                run = p_;
            } else if (c == '\r') {
                pass(run, p_);
                handler_.text("\n");
                ++p_;
                if (p_ < end_ && *p_ == '\n') ++p_;
                run = p_;
            } else if (c == ']') {
                if (end_ - p_ >= 3 && p_[1] == ']' && p_[2] == '>') return false;
                ++p_;
            } else if (uc(c) == 0xEF) {
                if (badEf()) return false;
                ++p_;
            } else {
                return false;
            }
        }
    }
};

}  // namespace

bool scanXmlQuickly(std::string_view text, XmlHandler& handler) {
    try {
        Scanner scanner(text, handler);
        return scanner.run();
    } catch (...) {
        // The general reader meets the same and reports it in its own words.
        return false;
    }
}

}  // namespace route_core::parse
