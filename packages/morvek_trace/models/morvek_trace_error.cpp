/*
 * Builds the JSON form of an error report, along with the random ids and time text it needs. Event
 * ids and plain hex ids share one path: random words are split into bytes, then written as hex
 * digits.
 */
#include "morvek_trace/models/morvek_trace_error.h"

#include <QRandomGenerator>

#include <array>

namespace morvek_trace {

namespace {

// The high half of each byte comes first, so 0x4f gives "4f" and 16 bytes always give 32 digits.
QString hexOf(const std::array<quint8, 16>& bytes) {
    static const char digits[] = "0123456789abcdef";
    QString text;
    text.reserve(32);
    for (quint8 b : bytes) {
        text += QLatin1Char(digits[b >> 4]);
        text += QLatin1Char(digits[b & 0x0F]);
    }
    return text;
}

std::array<quint8, 16> randomBytes(bool secure) {
    std::array<quint32, 4> words{};
    QRandomGenerator* source = secure ? QRandomGenerator::system() : QRandomGenerator::global();
    source->fillRange(words.data(), words.size());
    std::array<quint8, 16> bytes{};
    // Each word yields four bytes, lowest first: byte 5 is words[1] shifted right by 8.
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<quint8>(words[i / 4] >> ((i % 4) * 8));
    return bytes;
}

}  // namespace

QString randomHex32(bool secure) { return hexOf(randomBytes(secure)); }

QString newEventId() {
    auto bytes = randomBytes(true);
    // Bytes 6 and 8 open the third and fourth groups. Byte 6 gets the version digit, so 0xab
    // becomes 0x4b; byte 8 gets the variant bits 10, so 0xff becomes 0xbf.
    bytes[6] = static_cast<quint8>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<quint8>((bytes[8] & 0x3F) | 0x80);
    const QString hex = hexOf(bytes);
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-') +
           hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

QString reportTimeText(const foundation::DateTime& time) { return time.toLocal().toIso8601(); }

MorvekTraceError MorvekTraceError::rebuiltWith(Json nextExtra) const {
    MorvekTraceError next = *this;
    next.extra = std::move(nextExtra);
    // Copying carries the old id along, since the member's default initializer does not run for a
    // copy.
    next.eventId = newEventId();
    return next;
}

Json MorvekTraceError::toJson() const {
    using foundation::toStdString;
    Json out = Json::object();
    out["message"] = toStdString(message);
    out["stack_trace"] = toStdString(stackTrace);
    out["platform"] = toStdString(platform);
    out["environment"] = toStdString(environment);
    out["timestamp"] = toStdString(reportTimeText(timestamp));
    out["event_id"] = toStdString(eventId);
    if (releaseVersion) out["release_version"] = toStdString(*releaseVersion);
    if (tags && tags->is_object() && !tags->empty()) out["tags"] = *tags;
    // Working on a copy leaves the report unchanged. Extra data that is not an object counts as
    // empty, and if breadcrumbs were its only entry, no "extra" key is written.
    Json rest = extra.is_object() ? extra : Json::object();
    if (auto it = rest.find("breadcrumbs"); it != rest.end()) {
        out["breadcrumbs"] = *it;
        rest.erase(it);
    }
    if (!rest.empty()) out["extra"] = std::move(rest);
    return out;
}

QString MorvekTraceError::toString() const {
    return QStringLiteral("MorvekTraceError(message: ") + message + QStringLiteral(", platform: ") + platform +
           QStringLiteral(", environment: ") + environment + QStringLiteral(")");
}

}  // namespace morvek_trace
