/*
 * Turns a sprite sheet's JSON index into a lookup from icon name to atlas rectangle, pixel ratio
 * and SDF flag, skipping bad entries one at a time instead of rejecting the whole sheet.
 */
#include "ui/map/vector/sprite_index.h"

#include "foundation/core/errors.h"

namespace ui::vt {

SpriteIndex SpriteIndex::read(const foundation::Json& json, QStringList* warnings) {
    if (!json.is_object()) throw foundation::FormatException(QStringLiteral("Sprite index is not a JSON object"));
    SpriteIndex index;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const QString name = QString::fromStdString(it.key());
        const auto& v = it.value();
        auto whole = [&](const char* key) -> std::optional<int> {
            if (!v.is_object() || !v.contains(key) || !v[key].is_number()) return std::nullopt;
            const double d = v[key].get<double>();
            // The 65535 ceiling is checked before the cast, so int(d) cannot overflow. 12.0 passes
            // as 12, while 12.5 and -1 make the entry bad.
            if (d < 0 || d != std::floor(d) || d > 65535) return std::nullopt;
            return int(d);
        };
        const auto x = whole("x"), y = whole("y"), w = whole("width"), h = whole("height");
        if (!x || !y || !w || !h) {
            if (warnings) warnings->append(QStringLiteral("sprite %1: bad entry").arg(name));
            continue;
        }
        SpriteEntry e;
        e.rect = QRect(*x, *y, *w, *h);
        // A missing, non-numeric or non-positive ratio keeps the default of 1 without a warning.
        if (v.contains("pixelRatio") && v["pixelRatio"].is_number() && v["pixelRatio"].get<double>() > 0) {
            e.pixelRatio = v["pixelRatio"].get<double>();
        }
        e.sdf = v.contains("sdf") && v["sdf"].is_boolean() && v["sdf"].get<bool>();
        index.entries.insert(name, e);
    }
    return index;
}

}  // namespace ui::vt
