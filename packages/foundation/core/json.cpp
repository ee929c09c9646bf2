/*
 * Decodes and encodes JSON, checks UTF-8, and reads typed fields out of decoded objects. Decoding
 * measures the nesting first, then parses, and turns the library's exceptions into
 * FormatException. The field readers share one lookup that treats a missing key like an explicit
 * null, and the strict ones report a wrong type through one common helper. Text from jsonTextForm
 * is for display and cannot in general be parsed back; encodeJson produces real JSON.
 */
#include "foundation/core/json.h"

#include "foundation/core/number_text.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace foundation {

namespace {

// The deepest nesting of arrays and objects, counted outside strings. A scan this cheap keeps
// the parser on its fast path, which a per-value callback would not.
int nestingDepth(std::string_view bytes) {
    // Tracks strings and escapes so that brackets inside text do not count: [{"a":"[["}] has depth
    // 2. Malformed input can push the depth below zero, but the parser then rejects the stray
    // closing bracket itself.
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

Json decodeJson(std::string_view text, int maxDepth) {
    // Runs before the parser builds anything. A depth equal to the limit passes: with a limit of
    // 2, [[1]] is accepted and [[[1]]] is not.
    if (nestingDepth(text) > maxDepth) throw FormatException(QStringLiteral("JSON nested too deeply"));
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        throw FormatException(jsonErrorMessage(e));
    }
}

QString jsonErrorMessage(const Json::exception& error) {
    std::string_view text(error.what());
    if (text.starts_with("[json.exception.")) {
        const auto close = text.find("] ");
        // Without a closing "] " the text stays whole.
        if (close != std::string_view::npos) text.remove_prefix(close + 2);
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<std::size_t> findInvalidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* begin = p;
    const auto* end = p + bytes.size();
    // Captures p by reference. Since p moves only after a whole sequence has passed, the offset is
    // that of the lead byte, not of the continuation byte that failed.
    const auto bad = [&] { return std::optional<std::size_t>(static_cast<std::size_t>(p - begin)); };
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        char32_t cp;
        // C0 and C1 could only begin overlong forms, 80 to BF are continuation bytes, and anything
        // above F4 would pass U+10FFFF; all of these end in the last branch.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return bad();
        }
        // The remaining count includes the lead byte, so it must exceed `extra`. E2 82 at the end
        // of the input has 2 bytes left and needs 3, and fails here before p[2] is read.
        if (end - p <= extra) return bad();
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return bad();
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Catches values that would fit a shorter form, such as E0 80 80, which decodes to 0.
        // Two-byte forms need no test because C2 already starts at 0x80.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return bad();
        if (cp >= 0xD800 && cp <= 0xDFFF) return bad();
        p += extra + 1;
    }
    return std::nullopt;
}

QByteArray encodeJson(const Json& value) {
    // An indent of -1 puts everything on one line, and `false` leaves non-ASCII characters as
    // UTF-8. The replace handler writes U+FFFD for invalid bytes, where the default would throw.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toStdString(const QString& text) { return text.toStdString(); }

QString fromStdString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

namespace {

// Returns a reference into `object`, or to a shared static null when the key is missing, so the
// result must not outlive the object. Anything but an object throws, even for the lenient readers
// below.
const Json& field(const Json& object, const char* key) {
    static const Json null;
    if (!object.is_object()) throw JsonFieldException(QStringLiteral("Expected a JSON object"));
    auto it = object.find(key);
    return it == object.end() ? null : *it;
}

[[noreturn]] void wrongType(const char* key, const char* expected, const Json& value) {
    const QString found = value.is_null() ? QStringLiteral("missing or null") : QString::fromLatin1(value.type_name());
    // Passing the three texts in one arg() call fills the places together, so a "%2" inside a key
    // is not taken for a placeholder.
    throw JsonFieldException(QStringLiteral("\"%1\" must be %2, found %3")
                                 .arg(QString::fromLatin1(key), QString::fromLatin1(expected), found));
}

}  // namespace

QString requireString(const Json& object, const char* key) {
    const Json& v = field(object, key);
    if (!v.is_string()) wrongType(key, "a string", v);
    return fromStdString(v.get_ref<const std::string&>());
}

double requireDouble(const Json& object, const char* key) {
    const Json& v = field(object, key);
    if (!v.is_number()) wrongType(key, "a number", v);
    // Integers are accepted too; beyond 2^53 they may lose their last digits.
    return v.get<double>();
}

std::int64_t requireInteger(const Json& object, const char* key) {
    const Json& v = field(object, key);
    // Must come before the next test, because the library also counts unsigned values as integers,
    // and the range check would then be skipped.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) wrongType(key, "an integer", v);
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        // Truncates toward zero, so -2.7 gives -2. The range test below is written as a negation
        // so that NaN, which fails every comparison, is rejected before the cast.
        const double d = std::trunc(v.get<double>());
        // 2^63 is the first double past the range.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) wrongType(key, "an integer", v);
        return static_cast<std::int64_t>(d);
    }
    wrongType(key, "a number", v);
}

// A missing or non-string value throws JsonFieldException from requireString, while unreadable
// text throws the plain FormatException.
DateTime requireDateTime(const Json& object, const char* key) {
    const QString text = requireString(object, key);
    auto parsed = DateTime::parseIso8601(text);
    if (!parsed) throw FormatException(QStringLiteral("Invalid date format: ") + text);
    return *parsed;
}

// A missing key, null, 1 and "true" all give false.
bool isTrue(const Json& object, const char* key) {
    const Json& v = field(object, key);
    return v.is_boolean() && v.get<bool>();
}

std::optional<DateTime> optionalDateTime(const Json& object, const char* key) {
    const Json& v = field(object, key);
    // Missing, null and values of other types all count as absent; only a string can fail to
    // parse.
    if (!v.is_string()) return std::nullopt;
    const QString text = fromStdString(v.get_ref<const std::string&>());
    auto parsed = DateTime::parseIso8601(text);
    if (!parsed) throw FormatException(QStringLiteral("Invalid date format: ") + text);
    return parsed;
}

// Calls itself for elements, so its recursion is as deep as the value is nested. Strings lose
// their quotes: {"a":[1,2.0,"x"]} becomes {a: [1, 2.0, x]}.
QString jsonTextForm(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return QStringLiteral("null");
        case Json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        case Json::value_t::string: return fromStdString(value.get<std::string>());
        case Json::value_t::number_integer: return QString::number(value.get<std::int64_t>());
        case Json::value_t::number_unsigned: return QString::number(value.get<std::uint64_t>());
        case Json::value_t::number_float: return numberText(value.get<double>());
        case Json::value_t::array: {
            QStringList parts;
            for (const Json& v : value) parts << jsonTextForm(v);
            return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
        case Json::value_t::object: {
            QStringList parts;
            for (const auto& [k, v] : value.items()) parts << fromStdString(k) + QStringLiteral(": ") + jsonTextForm(v);
            return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
        }
        // Left for the library's binary and discarded kinds.
        default: return fromStdString(value.dump());
    }
}

}  // namespace foundation
