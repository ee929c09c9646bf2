#pragma once

#include <QByteArray>

#include <string_view>

// Route files as UTF-8 bytes: a big track file is never copied into UTF-16.
namespace route_core::parse {

// UTF-8 with every malformed sequence replaced by U+FFFD and a leading byte-order mark removed.
// Valid input without a mark comes back shared, not copied.
QByteArray decodeText(const QByteArray& bytes);

inline std::string_view view(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace route_core::parse
