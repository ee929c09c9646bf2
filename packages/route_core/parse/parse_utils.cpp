#include "route_core/parse/parse_utils.h"

#include "route_core/parse/route_parse_exception.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace route_core::parse {
namespace {

// Length of the valid UTF-8 sequence at `p`, or 0 when it is malformed. Overlong forms,
// surrogates and code points above U+10FFFF are malformed.
size_t validSequence(const unsigned char* p, const unsigned char* end) {
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    auto cont = [&](size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (p + 1 >= end) return 0;
        unsigned char c1 = p[1];
        if (c == 0xE0 && c1 < 0xA0) return 0;
        if (c == 0xED && c1 > 0x9F) return 0;
        return cont(1) && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (p + 1 >= end) return 0;
        unsigned char c1 = p[1];
        if (c == 0xF0 && c1 < 0x90) return 0;
        if (c == 0xF4 && c1 > 0x8F) return 0;
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

// Bytes of the longest start of a sequence that could still have been valid (its "maximal
// subpart"), at least 1: each such run becomes one U+FFFD.
size_t malformedLength(const unsigned char* p, const unsigned char* end) {
    unsigned char c = p[0];
    size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    size_t len = 1;
    for (size_t i = 0; i < need && p + len < end; ++i) {
        unsigned char b = p[len];
        if (i == 0 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) break;
        ++len;
    }
    return len;
}

// Offset of the first malformed byte, or the size when all is valid.
size_t firstMalformed(const unsigned char* begin, const unsigned char* end) {
    const unsigned char* p = begin;
    while (p < end) {
        // Eight ASCII bytes at a time: the common case of big track files.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p >= end) break;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        size_t n = validSequence(p, end);
        if (n == 0) return static_cast<size_t>(p - begin);
        p += n;
    }
    return static_cast<size_t>(end - begin);
}

std::string_view localName(const xmlChar* name) {
    std::string_view s(reinterpret_cast<const char*>(name));
    // An undeclared prefix reaches us as part of the name.
    size_t colon = s.rfind(':');
    return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

struct SaxState {
    XmlHandler* handler = nullptr;
    std::vector<XmlAttribute> attributes;
    QString firstError;
    bool failed = false;
    // A handler's exception must not unwind through the C parser; it waits here.
    std::exception_ptr pending;
    xmlParserCtxtPtr ctxt = nullptr;
};

struct TextSource {
    const char* next;
    size_t left;
};

int readSource(void* context, char* buffer, int length) {
    auto* source = static_cast<TextSource*>(context);
    size_t n = std::min(static_cast<size_t>(length), source->left);
    std::memcpy(buffer, source->next, n);
    source->next += n;
    source->left -= n;
    return static_cast<int>(n);
}

void stopWith(SaxState* s, std::exception_ptr e) {
    if (!s->pending) s->pending = e;
    xmlStopParser(s->ctxt);
}

void onStart(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar*, int, const xmlChar**,
             int attributeCount, int, const xmlChar** attributes) {
    auto* s = static_cast<SaxState*>(ctx);
    if (s->pending) return;
    try {
        s->attributes.clear();
        for (int i = 0; i < attributeCount; ++i) {
            const xmlChar** a = attributes + 5 * i;
            // Matched on the name as written: a prefixed attribute keeps its prefix.
            std::string_view attrName(reinterpret_cast<const char*>(a[0]));
            if (a[1] != nullptr) continue;
            s->attributes.push_back({attrName, std::string_view(reinterpret_cast<const char*>(a[3]),
                                                                static_cast<size_t>(a[4] - a[3]))});
        }
        s->handler->startElement(localName(name), s->attributes);
    } catch (...) {
        stopWith(s, std::current_exception());
    }
}

void onEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* s = static_cast<SaxState*>(ctx);
    if (s->pending) return;
    try {
        s->handler->endElement();
    } catch (...) {
        stopWith(s, std::current_exception());
    }
}

void onText(void* ctx, const xmlChar* ch, int len) {
    auto* s = static_cast<SaxState*>(ctx);
    if (s->pending) return;
    try {
        s->handler->text(std::string_view(reinterpret_cast<const char*>(ch), static_cast<size_t>(len)));
    } catch (...) {
        stopWith(s, std::current_exception());
    }
}

void onError(void* ctx, xmlErrorPtr error) {
    auto* s = static_cast<SaxState*>(ctx);
    if (error == nullptr || error->level < XML_ERR_ERROR) return;
    // Undeclared prefixes are common in real KML; they are not a reason to refuse a file.
    if (error->domain == XML_FROM_NAMESPACE) return;
    if (s->firstError.isEmpty()) {
        QString message = QString::fromUtf8(error->message ? error->message : "unknown error").trimmed();
        if (error->line > 0) message += QStringLiteral(" (line %1)").arg(error->line);
        s->firstError = message;
    }
}

}  // namespace

QByteArray decodeText(const QByteArray& bytes) {
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = begin + bytes.size();
    size_t start = 0;
    if (bytes.size() >= 3 && begin[0] == 0xEF && begin[1] == 0xBB && begin[2] == 0xBF) start = 3;
    size_t bad = firstMalformed(begin + start, end);
    if (start + bad == static_cast<size_t>(bytes.size())) return start == 0 ? bytes : bytes.mid(start);

    QByteArray out;
    out.reserve(bytes.size() + 16);
    out.append(reinterpret_cast<const char*>(begin + start), static_cast<qsizetype>(bad));
    const unsigned char* p = begin + start + bad;
    while (p < end) {
        size_t n = validSequence(p, end);
        if (n > 0) {
            out.append(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n));
            p += n;
        } else {
            out.append("\xEF\xBF\xBD", 3);
            p += malformedLength(p, end);
        }
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

QString trimmedText(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).trimmed();
}

namespace {
// Plain decimals of up to 15 digits are exact as an integer over a power of ten, and one
// division of two exact doubles rounds correctly: the common case needs no general reader.
std::optional<double> plainDecimal(std::string_view s) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    std::uint64_t mantissa = 0;
    int digits = 0, fractionDigits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
            if (++digits > 15) return std::nullopt;
            if (point) ++fractionDigits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    double value = static_cast<double>(mantissa) / kPow10[fractionDigits];
    return negative ? -value : value;
}
}  // namespace

std::optional<double> parseNumber(std::string_view s) {
    if (auto fast = plainDecimal(s)) return fast;
    s = trimmed(s);
    if (s.empty()) return std::nullopt;
    if (auto fast = plainDecimal(s)) return fast;
    if (s[0] == '+') {
        s.remove_prefix(1);
        if (s.empty() || s[0] == '-' || s[0] == '+') return std::nullopt;
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ptr != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Out of range reads as infinity or zero, as a decimal reader gives it.
        bool negative = s[0] == '-';
        size_t e = s.find_first_of("eE");
        bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
        if (tiny) return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

std::optional<DateTime> parseTime(std::string_view s) {
    // The date reader trims the usual white space itself.
    if (!s.empty() && (s.front() == '\f' || s.front() == '\v' || s.back() == '\f' || s.back() == '\v')) s = trimmed(s);
    return DateTime::parseIso8601(s);
}

std::optional<long long> parseWholeSeconds(std::string_view s) {
    s = trimmed(s);
    if (s.empty()) return std::nullopt;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    long long value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    // Seconds are kept in microseconds; more than that holds is no pause anyone meant.
    if (value > std::numeric_limits<long long>::max() / 1'000'000) return std::nullopt;
    return negative ? -value : value;
}

std::optional<GeoPoint> pointOrNull(std::optional<double> lat, std::optional<double> lng,
                                    std::optional<double> altitude, std::optional<DateTime> time) {
    if (!lat || !lng || !std::isfinite(*lat) || !std::isfinite(*lng)) return std::nullopt;
    if (std::fabs(*lat) > 90 || std::fabs(*lng) > 180) return std::nullopt;
    GeoPoint p;
    p.lat = *lat;
    p.lng = *lng;
    if (altitude && std::isfinite(*altitude)) p.altitude = *altitude;
    p.time = time;
    return p;
}

namespace {
bool keepAfter(const GeoPoint& last, const GeoPoint& next) {
    if (next.lat != last.lat || next.lng != last.lng) return true;
    return last.time && next.time && next.time->isAfter(*last.time);
}
}  // namespace

void mergeDuplicates(std::vector<GeoPoint>& points) {
    if (points.empty()) return;
    size_t kept = 1;
    for (size_t i = 1; i < points.size(); ++i) {
        if (keepAfter(points[kept - 1], points[i])) {
            if (kept != i) points[kept] = std::move(points[i]);
            ++kept;
        }
    }
    points.resize(kept);
}

std::vector<GeoPoint> joinLines(std::vector<std::vector<GeoPoint>> lines) {
    if (lines.size() == 1) {
        std::vector<GeoPoint> only = std::move(lines.front());
        mergeDuplicates(only);
        return only;
    }
    size_t total = 0;
    for (const auto& line : lines) total += line.size();
    std::vector<GeoPoint> out;
    out.reserve(total);
    for (auto& line : lines) {
        for (auto& p : line) {
            if (out.empty() || keepAfter(out.back(), p)) out.push_back(std::move(p));
        }
        std::vector<GeoPoint>().swap(line);
    }
    return out;
}

QString countLabel(long long count, const QString& noun) {
    if (count == 0) return {};
    if (count == 1) return QStringLiteral("1 ") + noun;
    return QString::number(count) + QLatin1Char(' ') + noun + QLatin1Char('s');
}

void throwNoRoute(const QStringList& labels, const QStringList& expected) {
    QStringList found;
    for (const QString& l : labels)
        if (!l.isEmpty()) found << l;
    if (found.isEmpty()) found << QStringLiteral("nothing usable");
    throw RouteParseException(QStringLiteral("No route in this file"), found, expected);
}

std::optional<std::string_view> attribute(const std::vector<XmlAttribute>& attributes, std::string_view name) {
    for (const auto& a : attributes) {
        if (a.name.size() != name.size()) continue;
        size_t i = 0;
        while (i < name.size() && a.name[i] == name[i]) ++i;
        if (i == name.size()) return a.value;
    }
    return std::nullopt;
}

void parseXml(std::string_view text, const QString& word, XmlHandler& handler) {
    // The library's global tables are set up once, before readers run on several threads.
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
    // Streaming rather than a document tree: a tree of a big track costs several times the
    // file in memory, while this keeps only the open elements.
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = onStart;
    sax.endElementNs = onEnd;
    sax.characters = onText;
    sax.cdataBlock = onText;
    sax.ignorableWhitespace = onText;
    sax.serror = onError;

    SaxState state;
    state.handler = &handler;
    // White space before the declaration is tolerated, as the sniffing tolerates it.
    size_t lead = 0;
    while (lead < text.size() && isSpace(text[lead])) ++lead;
    text.remove_prefix(lead);

    // NOENT only makes the reader hand over attribute values with their references decoded: no
    // entity declaration is kept (no entityDecl handler), so only the predefined entities and
    // character references ever resolve, and nothing is loaded from outside.
    const int options = XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE | XML_PARSE_NOCDATA;
    // The reader pulls the text through a callback and keeps only a window of it, never a copy
    // of all of it.
    TextSource source{text.data(), text.size()};
    xmlParserCtxtPtr ctxt = xmlCreateIOParserCtxt(&sax, &state, readSource, nullptr, &source, XML_CHAR_ENCODING_NONE);
    if (ctxt == nullptr) throw std::bad_alloc();
    state.ctxt = ctxt;
    xmlCtxtUseOptions(ctxt, options);
    const int rc = xmlParseDocument(ctxt);
    const bool wellFormed = ctxt->wellFormed != 0;
    xmlFreeParserCtxt(ctxt);

    if (state.pending) std::rethrow_exception(state.pending);
    if (!wellFormed || rc != 0) {
        QString message = state.firstError.isEmpty() ? QStringLiteral("not well-formed") : state.firstError;
        throw RouteParseException(QStringLiteral("This file is not valid ") + word,
                                  {QStringLiteral("XML error: ") + message});
    }
}

}  // namespace route_core::parse
