/*
 * Wraps JSON parsing so that callers see FormatException with a plain message, and offers a
 * separate UTF-8 check that locates the first bad sequence.
 */
#include "route_core/core/json_decode.h"

#include "route_core/core/errors.h"

namespace route_core {

QString jsonErrorMessage(const nlohmann::ordered_json::exception& error) {
    std::string_view text(error.what());
    if (text.starts_with("[json.exception.")) {
        const auto close = text.find("] ");
        // Drops the library's tag, so "[json.exception.parse_error.101] parse error" becomes
        // "parse error"; text without the closing bracket stays whole.
        if (close != std::string_view::npos) text.remove_prefix(close + 2);
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

nlohmann::ordered_json decodeJson(std::string_view text) {
    try {
        return nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::ordered_json::exception& e) {
        throw FormatException(jsonErrorMessage(e));
    }
}

std::optional<std::size_t> findInvalidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* begin = p;
    const auto* end = p + bytes.size();
    // p moves only past complete, valid sequences, so the offset is that of the sequence's first
    // byte, even when a later byte is wrong.
    const auto bad = [&] { return std::optional<std::size_t>(static_cast<std::size_t>(p - begin)); };
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        char32_t cp;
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
        // A sequence needs extra + 1 bytes: E2 82 at the end leaves 2 with extra 2, so it is
        // rejected before p[2] is read.
        if (end - p <= extra) return bad();
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return bad();
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Rejects overlong forms and values past Unicode's end: E0 80 80 decodes to 0, F4 90 80 80
        // to 0x110000.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return bad();
        if (cp >= 0xD800 && cp <= 0xDFFF) return bad();
        p += extra + 1;
    }
    return std::nullopt;
}

}  // namespace route_core
