/*
 * Converts Qt variants to JSON by switching on the stored type, with the two functions calling
 * each other for nested lists and maps. The depth of the recursion follows the nesting of the
 * value.
 */
#include "morvek_trace/tools/variant_json.h"

#include <QVariantList>

namespace morvek_trace {

using foundation::Json;

Json variantToJson(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return nullptr;
    switch (value.typeId()) {
        case QMetaType::Bool: return value.toBool();
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Long:
        // Signed and unsigned integers take separate paths so that neither range is cut:
        // 18446744073709551615 fits the unsigned 64-bit type but not the signed one.
        case QMetaType::LongLong: return static_cast<std::int64_t>(value.toLongLong());
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong: return static_cast<std::uint64_t>(value.toULongLong());
        case QMetaType::Float:
        case QMetaType::Double: return value.toDouble();
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            Json list = Json::array();
            for (const QVariant& v : value.toList()) list.push_back(variantToJson(v));
            return list;
        }
        case QMetaType::QVariantMap: return variantMapToJson(value.toMap());
        // A hash has no fixed iteration order, so the order in which its keys are inserted can
        // differ between runs.
        case QMetaType::QVariantHash: {
            Json map = Json::object();
            const QVariantHash hash = value.toHash();
            for (auto it = hash.cbegin(); it != hash.cend(); ++it)
                map[foundation::toStdString(it.key())] = variantToJson(it.value());
            return map;
        }
        // A type that QVariant cannot turn into text ends up as an empty string, not as null.
        default: return foundation::toStdString(value.toString());
    }
}

Json variantMapToJson(const QVariantMap& map) {
    Json out = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out[foundation::toStdString(it.key())] = variantToJson(it.value());
    return out;
}

}  // namespace morvek_trace
