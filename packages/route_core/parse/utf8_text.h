#pragma once

#include <QByteArray>

#include <string>
#include <string_view>

// Route files as UTF-8 bytes: a big track file is never copied into UTF-16.
namespace route_core::parse {

// UTF-8 with every malformed sequence replaced by U+FFFD and a leading byte-order mark removed.
// Valid input without a mark comes back shared, not copied.
QByteArray decodeText(const QByteArray& bytes);

// The same repair for text that arrives in pieces: appends the repaired form of the piece to
// `out` and gives how many of its bytes were used. Unless `last`, a sequence cut off at the end is
// left unused, for the caller to put before the next piece. The mark is the caller's business.
size_t repairUtf8(const char* text, size_t size, bool last, std::string& out);

inline std::string_view view(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace route_core::parse
