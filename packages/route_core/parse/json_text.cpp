#include "route_core/parse/json_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace route_core::parse {
namespace {

// What one value costs once built, besides the text of its strings: a rough upper figure of the
// library's node, its slot in the parent and the container's spare room.
constexpr std::int64_t kValueCost = 64;
// Containers open at once. Real files nest a few levels; the library's copies and comparisons of
// a value recurse on its depth, so a hostile file must not reach far.
constexpr size_t kMaxDepth = 256;

// A container being read. An object's members wait beside it, in the order their keys first
// came, until it is whole.
struct Open {
    Json* target;
    bool object;
    std::vector<std::pair<std::string, Json>> members;
    std::unordered_map<std::string, size_t> index;
};

// An object with this many keys finds a repeated key through an index.
constexpr size_t kIndexFrom = 16;

class Reader {
public:
    Reader(std::string_view text, ReadBudget& budget) : s_(text), budget_(budget) {}

    Json read() {
        Json root;
        skipSpace();
        // Containers being filled, innermost last; each one's target lies in its parent, which
        // does not change while a child is open.
        std::vector<Open> open;
        Json* slot = &root;
        for (;;) {
            // A value goes into `slot`.
            budget_.charge(kValueCost);
            if (at_ >= s_.size()) fail("unexpected end of text");
            const char c = s_[at_];
            bool opened = false;
            if (c == '{' || c == '[') {
                if (open.size() == kMaxDepth) fail(("nested deeper than " + std::to_string(kMaxDepth)).c_str());
                ++at_;
                open.push_back(Open{slot, c == '{', {}, {}});
                if (c == '[') *slot = Json::array();
                skipSpace();
                const char close = c == '{' ? '}' : ']';
                if (peek() == close) {
                    ++at_;
                    closeLast(open);
                } else {
                    slot = nextSlot(open.back(), true);
                    opened = true;
                }
            } else {
                readScalar(*slot);
            }
            if (opened) continue;
            // The value is done: close what ends here and find the next slot.
            for (;;) {
                skipSpace();
                if (open.empty()) {
                    if (at_ != s_.size()) fail("text after the value");
                    return root;
                }
                Open& container = open.back();
                const char close = container.object ? '}' : ']';
                const char next = peek();
                if (next == ',') {
                    ++at_;
                    skipSpace();
                    slot = nextSlot(container, false);
                    break;
                }
                if (next == close) {
                    ++at_;
                    closeLast(open);
                    continue;
                }
                fail(container.object ? "expected ',' or '}'" : "expected ',' or ']'");
            }
        }
    }

private:
    std::string_view s_;
    ReadBudget& budget_;
    size_t at_ = 0;

    [[noreturn]] void fail(const char* what) const {
        throw JsonTextError(std::string(what) + " at byte " + std::to_string(at_));
    }

    char peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }

    void skipSpace() {
        while (at_ < s_.size()) {
            const char c = s_[at_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++at_;
        }
    }

    // Where the container's next value goes; for an object, after its key and colon.
    Json* nextSlot(Open& container, bool first) {
        if (!container.object) {
            container.target->push_back(nullptr);
            return &container.target->back();
        }
        if (peek() != '"') fail(first ? "expected a key or '}'" : "expected a key");
        std::string key = readString();
        budget_.charge(kValueCost + static_cast<std::int64_t>(key.size()));
        skipSpace();
        if (peek() != ':') fail("expected ':'");
        ++at_;
        skipSpace();
        auto& members = container.members;
        std::optional<size_t> seen;
        if (!container.index.empty()) {
            if (auto it = container.index.find(key); it != container.index.end()) seen = it->second;
        } else {
            for (size_t i = 0; i < members.size() && !seen; ++i)
                if (members[i].first == key) seen = i;
        }
        if (seen) {
            members[*seen].second = nullptr;
            return &members[*seen].second;
        }
        members.emplace_back(std::move(key), nullptr);
        // Past a few keys, repeated ones are found through an index rather than by a scan.
        if (members.size() == kIndexFrom) {
            for (size_t i = 0; i < members.size(); ++i) container.index.emplace(members[i].first, i);
        } else if (members.size() > kIndexFrom) {
            container.index.emplace(members.back().first, members.size() - 1);
        }
        return &members.back().second;
    }

    // An object is made once it is whole, with room for all its members: a growing object
    // would copy the values it holds (its keys are const), each copy as deep as the value.
    static void closeLast(std::vector<Open>& open) {
        Open& container = open.back();
        if (container.object) {
            Json made = Json::object();
            auto& members = made.get_ref<Json::object_t&>();
            members.reserve(container.members.size());
            for (auto& [key, value] : container.members) members.emplace_back(std::move(key), std::move(value));
            *container.target = std::move(made);
        }
        open.pop_back();
    }

    void readScalar(Json& into) {
        const char c = s_[at_];
        if (c == '"') {
            std::string text = readString();
            budget_.charge(static_cast<std::int64_t>(text.size()));
            into = std::move(text);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            readNumber(into);
        } else if (s_.substr(at_, 4) == "true") {
            at_ += 4;
            into = true;
        } else if (s_.substr(at_, 5) == "false") {
            at_ += 5;
            into = false;
        } else if (s_.substr(at_, 4) == "null") {
            at_ += 4;
            into = nullptr;
        } else {
            fail("unexpected character");
        }
    }

    void readNumber(Json& into) {
        const size_t start = at_;
        auto digits = [&] {
            const size_t from = at_;
            while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
            return at_ - from;
        };
        if (peek() == '-') ++at_;
        if (peek() == '0') {
            ++at_;
        } else if (digits() == 0) {
            fail("invalid number");
        }
        bool integer = true;
        if (peek() == '.') {
            ++at_;
            integer = false;
            if (digits() == 0) fail("invalid number");
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            integer = false;
            if (peek() == '+' || peek() == '-') ++at_;
            if (digits() == 0) fail("invalid number");
        }
        const char* first = s_.data() + start;
        const char* last = s_.data() + at_;
        if (integer) {
            if (*first == '-') {
                std::int64_t v = 0;
                auto [p, ec] = std::from_chars(first, last, v);
                if (ec == std::errc() && p == last) {
                    into = v;
                    return;
                }
            } else {
                std::uint64_t v = 0;
                auto [p, ec] = std::from_chars(first, last, v);
                if (ec == std::errc() && p == last) {
                    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                        into = static_cast<std::int64_t>(v);
                    else into = v;
                    return;
                }
            }
        }
        double v = 0;
        auto [p, ec] = std::from_chars(first, last, v);
        if (ec == std::errc::result_out_of_range) {
            // Too large reads as an infinity, too small as zero, keeping the sign.
            const bool negative = *first == '-';
            bool tiny = false;
            for (const char* q = first; q < last; ++q) {
                if (*q == 'e' || *q == 'E') {
                    tiny = q + 1 < last && q[1] == '-';
                    break;
                }
            }
            if (tiny) v = negative ? -0.0 : 0.0;
            else v = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        } else if (ec != std::errc() || p != last) {
            fail("invalid number");
        }
        into = v;
    }

    unsigned hex4() {
        if (at_ + 4 > s_.size()) fail("invalid \\u escape");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = s_[at_++];
            v <<= 4;
            if (h >= '0' && h <= '9') v |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') v |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') v |= static_cast<unsigned>(h - 'A' + 10);
            else fail("invalid \\u escape");
        }
        return v;
    }

    static void appendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // The text is valid UTF-8 already (the reader's input is repaired first); only escapes and
    // control characters need care.
    std::string readString() {
        ++at_;  // the opening quote
        std::string out;
        for (;;) {
            const size_t from = at_;
            while (at_ < s_.size()) {
                const auto c = static_cast<unsigned char>(s_[at_]);
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++at_;
            }
            out.append(s_.data() + from, at_ - from);
            if (at_ >= s_.size()) fail("unterminated string");
            const auto c = static_cast<unsigned char>(s_[at_]);
            if (c == '"') {
                ++at_;
                return out;
            }
            if (c < 0x20) fail("control character in a string");
            ++at_;  // the backslash
            if (at_ >= s_.size()) fail("unterminated string");
            const char e = s_[at_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned cp = hex4();
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (s_.substr(at_, 2) != "\\u") fail("lone surrogate in a \\u escape");
                        at_ += 2;
                        const unsigned low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF) fail("lone surrogate in a \\u escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        fail("lone surrogate in a \\u escape");
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default: fail("invalid escape");
            }
        }
    }
};

}  // namespace

Json readJsonText(std::string_view text, ReadBudget& budget) { return Reader(text, budget).read(); }

}  // namespace route_core::parse
