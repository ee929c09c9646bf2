/*
 * Strips private details from texts and event properties. scrub applies its rules in a fixed
 * order, each to the result of the one before. scrubProps sorts values by their stored type and
 * sends texts through scrub.
 */
#include "brand_vepra/reporting/scrub.h"

#include <QRegularExpression>

#include <array>

namespace brand_vepra {

namespace {

struct Rule {
    QRegularExpression pattern;
    QString replacement;
};

// Compiled once, on first use, and shared.
const std::array<Rule, 4>& rules() {
    // The address rule runs first, so numbers or letters inside a web address vanish with it. The
    // number rule needs three decimals: "12.345" becomes "[coord]", while "12.34" stays.
    static const std::array<Rule, 4> compiled{{
        // Unicode white space ends an address, as it ends one in running text.
        {QRegularExpression(QStringLiteral("https?://\\S+"), QRegularExpression::UseUnicodePropertiesOption),
         QStringLiteral("[url]")},
        {QRegularExpression(QStringLiteral("\"[^\"]*\"|«[^»]*»|“[^”]*”")), QStringLiteral("[text]")},
        // Without Unicode properties \d is an ASCII digit only.
        {QRegularExpression(QStringLiteral("-?\\d{1,3}\\.\\d{3,}")), QStringLiteral("[coord]")},
        {QRegularExpression(
             QStringLiteral("[\\x{0600}-\\x{06FF}\\x{0750}-\\x{077F}\\x{FB50}-\\x{FDFF}\\x{FE70}-\\x{FEFF}]+")),
         QStringLiteral("[text]")},
    }};
    return compiled;
}

bool isNumber(const QVariant& value) {
    // Tests the stored type, not whether the value converts: the string "12" is no number here and
    // is scrubbed as text.
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Float:
        case QMetaType::Double: return true;
        default: return false;
    }
}

}  // namespace

QString scrub(const QString& text) {
    QString out = text;
    for (const Rule& rule : rules()) out.replace(rule.pattern, rule.replacement);
    return out;
}

foundation::Json scrubProps(const QVariantMap& properties) {
    using foundation::Json;
    // Starts as an empty object, so no properties give {} rather than null.
    Json out = Json::object();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        const std::string key = foundation::toStdString(it.key());
        const QVariant& value = it.value();
        if (value.typeId() == QMetaType::Bool) {
            out[key] = value.toBool();
        } else if (isNumber(value)) {
            // Unsigned types have their own branch so that values above the signed 64-bit maximum
            // keep their value.
            const int type = value.typeId();
            if (type == QMetaType::Double || type == QMetaType::Float) out[key] = value.toDouble();
            else if (type == QMetaType::ULongLong || type == QMetaType::ULong || type == QMetaType::UInt)
                out[key] = static_cast<std::uint64_t>(value.toULongLong());
            else out[key] = static_cast<std::int64_t>(value.toLongLong());
        } else if (value.typeId() == QMetaType::QString) {
            QString text = value.toString();
            // The limit applies to the original text; markers put in afterwards can make the
            // result longer than 40.
            if (text.size() > 40) text = text.left(40);
            out[key] = foundation::toStdString(scrub(text));
        } else {
            out[key] = "[dropped]";
        }
    }
    return out;
}

}  // namespace brand_vepra
