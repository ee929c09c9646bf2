/*
 * Turns numbers, times and strings into the bytes of an XML document. The number and time writers
 * fill a buffer the caller owns and return the position after the last byte, while the append
 * functions grow a QByteArray. Four-digit years are laid out by writeUtcFields, reached through
 * writeUtcTime or directly with the fields writableFields gave, which saves a second conversion.
 */
#include "route_core/export/xml_text.h"

#include "foundation/core/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace route_core::xml_text {

char* writeDecimal(char* at, double value, int decimals) {
    // The largest double has 309 whole digits, so with sign, point and closing zero byte up to 28
    // decimals fit in kMaxDecimalText.
    if (!std::isfinite(value) || std::fabs(value) < 1e21) return writeFixedText(at, value, decimals);
    // Whole numbers this large print exactly; only the notation differs from the smaller ones.
    const int n = std::snprintf(at, kMaxDecimalText, "%.*f", decimals, value);
    return at + n;
}

char* writeGpxLongitude(char* at, double lng) {
    if (std::isfinite(lng) && (lng >= 180 || lng < -180)) {
        // Shifting by 180 puts the range at 0 to 360 for fmod, which keeps the sign of its input:
        // 190 becomes 10 and then -170, while -190 becomes -10, 350 and then 170.
        lng = std::fmod(lng + 180, 360);
        if (lng < 0) lng += 360;
        lng -= 180;
    }
    char* end = writeFixedText(at, lng, 7);
    // Rounding can still reach 180 itself.
    static constexpr char k180[] = "180.0000000";
    if (end - at == static_cast<long>(sizeof k180 - 1) && std::memcmp(at, k180, sizeof k180 - 1) == 0) {
        // 179.99999996 prints as 180.0000000; moving the text one byte right makes room for the
        // minus sign, so the result is one byte longer.
        std::memmove(at + 1, at, sizeof k180 - 1);
        *at = '-';
        ++end;
    }
    return end;
}

bool isWritableTime(const DateTime& time) {
    DateTime::Fields fields;
    return writableFields(time, fields);
}

bool writableFields(const DateTime& time, DateTime::Fields& fields) {
    // The year is tested after the change to UTC, because near New Year the local year can differ
    // from the one written.
    fields = time.toUtc().fields();
    return fields.year >= 1 && fields.year <= 9999;
}

void appendText(QByteArray& out, const QString& text) {
    const QString simple = text.simplified();
    QString clean;
    clean.reserve(simple.size());
    for (qsizetype i = 0; i < simple.size(); ++i) {
        QChar c = simple.at(i);
        char16_t u = c.unicode();
        if (u < 0x20 || u == 0xFFFE || u == 0xFFFF) continue;
        // A lone surrogate cannot be written as UTF-8.
        if (c.isHighSurrogate()) {
            // A valid pair is copied whole, and the extra step of i keeps its low half from being
            // dropped below as a lone one.
            if (i + 1 < simple.size() && simple.at(i + 1).isLowSurrogate()) {
                clean.append(c);
                clean.append(simple.at(++i));
            }
            continue;
        }
        if (c.isLowSurrogate()) continue;
        if (u == '&') clean.append(QLatin1String("&amp;"));
        else if (u == '<') clean.append(QLatin1String("&lt;"));
        else if (u == '>') clean.append(QLatin1String("&gt;"));
        else clean.append(c);
    }
    out.append(clean.toUtf8());
}

void appendTextElement(QByteArray& out, int level, const char* tag, const QString& text) {
    indent(out, level);
    out.append('<').append(tag).append('>');
    appendText(out, text);
    out.append("</").append(tag).append(">\n");
}

namespace {
inline void digits(char* at, int value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}
}  // namespace

char* writeUtcTime(char* buf, const DateTime& time) {
    DateTime::Fields f = time.toUtc().fields();
    if (f.year < 0 || f.year > 9999) {
        // Outside four digits the signed ISO form is the only readable one.
        QByteArray text = time.toUtc().toIso8601().toLatin1();
        std::memcpy(buf, text.constData(), static_cast<size_t>(text.size()));
        return buf + text.size();
    }
    return writeUtcFields(buf, f);
}

char* writeUtcFields(char* buf, const DateTime::Fields& f) {
    digits(buf, f.year, 4);
    buf[4] = '-';
    digits(buf + 5, f.month, 2);
    buf[7] = '-';
    digits(buf + 8, f.day, 2);
    buf[10] = 'T';
    digits(buf + 11, f.hour, 2);
    buf[13] = ':';
    digits(buf + 14, f.minute, 2);
    buf[16] = ':';
    digits(buf + 17, f.second, 2);
    buf[19] = '.';
    digits(buf + 20, f.millisecond, 3);
    // The text ends after 24 bytes, or 27 with microseconds: 5 ms and 40 µs give .005040Z.
    int n = 23;
    if (f.microsecond != 0) {
        digits(buf + 23, f.microsecond, 3);
        n = 26;
    }
    buf[n++] = 'Z';
    return buf + n;
}

void appendUtcTime(QByteArray& out, const DateTime& time) {
    char buf[48];
    char* end = writeUtcTime(buf, time);
    out.append(buf, static_cast<qsizetype>(end - buf));
}

}  // namespace route_core::xml_text
