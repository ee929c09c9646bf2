#pragma once

#include "foundation/core/date_time.h"
#include "foundation/core/errors.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace foundation {

// Keeps key order and tells 2 from 2.0, which stored files and wire bodies rely on.
using Json = nlohmann::ordered_json;

// A JSON value of the wrong shape: a required key missing or holding the wrong type.
class JsonFieldException : public FormatException {
public:
    using FormatException::FormatException;
};

// Decodes strict UTF-8 JSON text. Throws FormatException for bytes that are not UTF-8, text that
// is not JSON, or nesting deeper than `maxDepth` (hostile files cannot exhaust the stack). The
// message is the parser's own, without the library's "[json.exception...]" tag.
Json decodeJson(std::string_view text, int maxDepth = 64);
inline Json decodeJson(const QByteArray& bytes, int maxDepth = 64) {
    return decodeJson(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), maxDepth);
}

// The message of a JSON library failure without its "[json.exception.kind.N] " tag.
QString jsonErrorMessage(const Json::exception& error);

// The offset of the first byte that breaks UTF-8 (overlong forms and surrogates included),
// or none when the bytes are well-formed.
std::optional<std::size_t> findInvalidUtf8(std::string_view bytes);
// Compact JSON text in UTF-8, keys in insertion order.
QByteArray encodeJson(const Json& value);

std::string toStdString(const QString& text);
// A value as text: a string as it is, numbers as written (2 and 2.0 differ), true/false/null,
// lists and objects as "[a, b]" and "{k: v}" of their elements' text forms.
QString jsonTextForm(const Json& value);
QString fromStdString(const std::string& text);

// Field readers for decoding stored maps. Each throws JsonFieldException naming the key.
QString requireString(const Json& object, const char* key);
double requireDouble(const Json& object, const char* key);
// A number taken as an integer; a fractional value is truncated.
std::int64_t requireInteger(const Json& object, const char* key);
// An ISO-8601 text; a text that does not parse throws FormatException.
DateTime requireDateTime(const Json& object, const char* key);
// True only for the JSON true.
bool isTrue(const Json& object, const char* key);
// Parsed when the value is a string; a string that does not parse throws FormatException.
std::optional<DateTime> optionalDateTime(const Json& object, const char* key);

}  // namespace foundation
