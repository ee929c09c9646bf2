#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <string_view>

namespace route_core {

// Decodes JSON text strictly (bad UTF-8 included); a failure is a FormatException whose
// message is the parser's own, without the library's "[json.exception...]" tag.
nlohmann::ordered_json decodeJson(std::string_view text);
inline nlohmann::ordered_json decodeJson(const QByteArray& text) {
    return decodeJson(std::string_view(text.constData(), static_cast<size_t>(text.size())));
}

// The message of a JSON library failure without its "[json.exception.kind.N] " tag.
QString jsonErrorMessage(const nlohmann::ordered_json::exception& error);

// The offset of the first byte that breaks UTF-8 (overlong forms and surrogates included),
// or none when the bytes are well-formed.
std::optional<std::size_t> findInvalidUtf8(std::string_view bytes);

}  // namespace route_core
