#include "ui/map/vector/map_theme.h"

#include "foundation/core/errors.h"

namespace ui::vt {

namespace {

using route_core::FormatException;

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

ExprPtr value(const Json& group, const char* key, ExprType type, bool tokens = false) {
    const Json* v = member(group, key);
    return v ? parsePropertyValue(*v, type, tokens) : nullptr;
}

}  // namespace

std::shared_ptr<const MapTheme> MapTheme::read(const Json& style) {
    if (!style.is_object()) throw FormatException(QStringLiteral("Map style is not a JSON object"));
    const Json* layers = member(style, "layers");
    if (!layers || !layers->is_array()) throw FormatException(QStringLiteral("Map style has no list of layers"));
    auto theme = std::make_shared<MapTheme>();
    static const Json empty = Json::object();
    for (const Json& raw : *layers) {
        if (!raw.is_object()) throw FormatException(QStringLiteral("Map style layer is not an object"));
        const std::string id = raw.value("id", std::string());
        const std::string type = raw.value("type", std::string());
        const Json& paint = member(raw, "paint") ? raw["paint"] : empty;
        const Json& layout = member(raw, "layout") ? raw["layout"] : empty;
        if (layout.is_object() && layout.value("visibility", std::string("visible")) == "none") continue;
        ThemeLayer layer;
        layer.id = id;
        if (type == "background") layer.kind = LayerKind::background;
        else if (type == "fill") layer.kind = LayerKind::fill;
        else if (type == "line") layer.kind = LayerKind::line;
        else if (type == "symbol") layer.kind = LayerKind::symbol;
        else {
            theme->skipped_.append(QString::fromStdString(id));
            continue;
        }
        try {
            if (const Json* s = member(raw, "source"); s && s->is_string()) layer.source = s->get<std::string>();
            if (const Json* s = member(raw, "source-layer"); s && s->is_string()) layer.sourceLayer = s->get<std::string>();
            if (const Json* z = member(raw, "minzoom"); z && z->is_number()) layer.minZoom = z->get<double>();
            if (const Json* z = member(raw, "maxzoom"); z && z->is_number()) layer.maxZoom = z->get<double>();
            layer.filter = parseFilter(member(raw, "filter") ? raw["filter"] : Json(nullptr));
            switch (layer.kind) {
            case LayerKind::background:
                layer.color = value(paint, "background-color", ExprType::color);
                layer.opacity = value(paint, "background-opacity", ExprType::number);
                break;
            case LayerKind::fill:
                layer.color = value(paint, "fill-color", ExprType::color);
                layer.opacity = value(paint, "fill-opacity", ExprType::number);
                layer.outlineColor = value(paint, "fill-outline-color", ExprType::color);
                if (!layer.color && member(paint, "fill-pattern")) {
                    theme->skipped_.append(QString::fromStdString(id));
                    continue;  // patterns alone are not drawn
                }
                break;
            case LayerKind::line: {
                layer.color = value(paint, "line-color", ExprType::color);
                layer.opacity = value(paint, "line-opacity", ExprType::number);
                layer.width = value(paint, "line-width", ExprType::number);
                layer.gapWidth = value(paint, "line-gap-width", ExprType::number);
                layer.dashArray = value(paint, "line-dasharray", ExprType::array);
                const std::string cap = layout.value("line-cap", std::string("butt"));
                layer.cap = cap == "round" ? Qt::RoundCap : cap == "square" ? Qt::SquareCap : Qt::FlatCap;
                const std::string join = layout.value("line-join", std::string("miter"));
                layer.join = join == "round" ? Qt::RoundJoin : join == "bevel" ? Qt::BevelJoin : Qt::MiterJoin;
                break;
            }
            case LayerKind::symbol: {
                layer.textField = value(layout, "text-field", ExprType::string, true);
                layer.textSize = value(layout, "text-size", ExprType::number);
                layer.textTransform = value(layout, "text-transform", ExprType::string);
                layer.textMaxWidth = value(layout, "text-max-width", ExprType::number);
                layer.iconImage = value(layout, "icon-image", ExprType::string, true);
                layer.color = value(paint, "text-color", ExprType::color);
                layer.opacity = value(paint, "text-opacity", ExprType::number);
                layer.textHaloColor = value(paint, "text-halo-color", ExprType::color);
                layer.textHaloWidth = value(paint, "text-halo-width", ExprType::number);
                layer.alongLine = layout.value("symbol-placement", std::string("point")) != "point";
                if (const Json* font = member(layout, "text-font"); font && font->is_array()) {
                    const std::string names = font->dump();
                    layer.textBold = names.find("Bold") != std::string::npos;
                    layer.textItalic = names.find("Italic") != std::string::npos;
                }
                if (!layer.textField) {
                    theme->skipped_.append(QString::fromStdString(id));
                    continue;  // icons alone are left out
                }
                break;
            }
            }
        } catch (const ExpressionError&) {
            // A value this renderer cannot read costs that one layer, not the whole map.
            theme->skipped_.append(QString::fromStdString(id));
            continue;
        } catch (const Json::exception& e) {
            throw FormatException(QStringLiteral("Map style layer %1: %2")
                                      .arg(QString::fromStdString(id), QString::fromUtf8(e.what())));
        }
        theme->layers_.push_back(std::move(layer));
    }
    return theme;
}

}  // namespace ui::vt
