#pragma once

#include "foundation/core/date_time.h"
#include "route_core/model/geo_point.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Shared pieces of the route readers. Text stays UTF-8 bytes throughout: a big track file is
// never copied into UTF-16.
namespace route_core::parse {

// UTF-8 with every malformed sequence replaced by U+FFFD and a leading byte-order mark removed.
// Valid input without a mark comes back shared, not copied.
QByteArray decodeText(const QByteArray& bytes);

inline std::string_view view(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// ASCII white space as XML and the number texts know it.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
std::string_view trimmed(std::string_view s);
// Trimmed the way names are: Unicode white space, as a QString; empty stays empty.
QString trimmedText(std::string_view s);

// A decimal floating-point number with white space around it allowed; none for anything else.
std::optional<double> parseNumber(std::string_view s);
// An ISO-8601 date and time; none when it does not read.
std::optional<DateTime> parseTime(std::string_view s);
// A whole number of seconds, sign allowed; none for fractions, other text and absurd sizes.
std::optional<long long> parseWholeSeconds(std::string_view s);

// None when latitude or longitude is absent, not finite or out of range; a non-finite altitude
// is dropped.
std::optional<GeoPoint> pointOrNull(std::optional<double> lat, std::optional<double> lng,
                                    std::optional<double> altitude, std::optional<DateTime> time = std::nullopt);

// Drops a point equal in position to the last kept one, unless both carry times and the new one
// is strictly later. Works in place over one line.
void mergeDuplicates(std::vector<GeoPoint>& points);
// The lines end to end with duplicates merged within and across joints.
std::vector<GeoPoint> joinLines(std::vector<std::vector<GeoPoint>> lines);

// "" for 0, "1 point", "3 points".
QString countLabel(long long count, const QString& noun);
// "No route in this file" with the non-empty labels, or "nothing usable" when all are empty.
[[noreturn]] void throwNoRoute(const QStringList& labels, const QStringList& expected);

// One attribute as the XML reader hands it over: valid only during the start event.
struct XmlAttribute {
    std::string_view name;  // as written, without prefix when unprefixed
    std::string_view value;
};

// Events of a streaming XML read. Element names arrive as local names (any prefix, declared or
// not, removed); the reader interns names, so during one read the same name always arrives at the
// same address, which handlers may use to remember what a name means. Text and character data
// arrive in pieces that together make the element's text.
class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void startElement(std::string_view localName, const std::vector<XmlAttribute>& attributes) = 0;
    virtual void endElement() = 0;
    virtual void text(std::string_view piece) = 0;
};

// Streams the UTF-8 text through the handler in document order, ignoring any encoding the
// declaration names. Throws RouteParseException "This file is not valid <word>" with the XML
// reader's message when the text is not well-formed. No entity is loaded or expanded beyond the
// predefined ones and character references.
void parseXml(std::string_view text, const QString& word, XmlHandler& handler);

// The value of an attribute by its exact name.
std::optional<std::string_view> attribute(const std::vector<XmlAttribute>& attributes, std::string_view name);

}  // namespace route_core::parse
