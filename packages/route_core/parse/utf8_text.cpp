#include "route_core/parse/utf8_text.h"

#include <cstdint>
#include <cstring>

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

}  // namespace

size_t repairUtf8(const char* text, size_t size, bool last, std::string& out) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text);
    const auto* end = begin + size;
    const unsigned char* p = begin;
    while (p < end) {
        size_t good = firstMalformed(p, end);
        out.append(reinterpret_cast<const char*>(p), good);
        p += good;
        if (p >= end) break;
        size_t bad = malformedLength(p, end);
        // A sequence cut by the end of the piece may still be completed by the next one.
        if (!last && p + bad == end) break;
        out.append("\xEF\xBF\xBD", 3);
        p += bad;
    }
    return static_cast<size_t>(p - begin);
}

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

}  // namespace route_core::parse
