/*
 * Reads a style document into a list of drawable layers, parsing their filters and values once so
 * that drawing only has to evaluate them. Each layer passes through the same steps: identity,
 * visibility, kind, source and zoom range, filter, then the values its kind uses. Structural
 * errors throw and abandon the whole theme, an undrawable layer is noted and passed over, and an
 * unreadable value is noted and left null. The cap, join and placement helpers later evaluate such
 * values for one context and supply the default themselves.
 */
#include "ui/map/vector/map_theme.h"

#include "foundation/core/errors.h"

namespace ui::vt {

namespace {

using foundation::FormatException;

// An explicit null counts as absent. The result points into the given object, so it is valid only
// while that object lives unchanged.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A value of another type is treated like a missing one; the caller decides whether that is an
// error, as it is for a layer's id.
std::optional<std::string> textMember(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// Only a literal true sets the flag; an expression, a number or a string leaves it false.
bool flag(const Json& object, const char* key) {
    const Json* v = member(object, key);
    return v && v->is_boolean() && v->get<bool>();
}

// Reads the values of one layer; a value that cannot be read is noted and left null.
class LayerReader {
public:
    // Keeps references to all four arguments, so the reader must not outlive the layer and the
    // JSON it was made from.
    LayerReader(const std::string& id, const Json& paint, const Json& layout, QStringList& fallbacks)
        : id_(id), paint_(paint), layout_(layout), fallbacks_(fallbacks) {}

    ExprPtr paint(const char* key, ExprType type) const { return read(paint_, key, type, false); }
    ExprPtr layout(const char* key, ExprType type, bool tokens = false) const {
        return read(layout_, key, type, tokens);
    }
    bool has(const char* key) const { return member(paint_, key) || member(layout_, key); }

private:
    ExprPtr read(const Json& group, const char* key, ExprType type, bool tokens) const {
        const Json* v = member(group, key);
        // An absent property is not a fallback: it gives null without a note.
        if (!v) return nullptr;
        try {
            return parsePropertyValue(*v, type, tokens);
        } catch (const ExpressionError&) {
            // An unreadable fill-color in a layer named water is noted as "water/fill-color".
            // Other exceptions are not caught here and end the reading.
            fallbacks_.append(QString::fromStdString(id_) + QLatin1Char('/') + QLatin1String(key));
            return nullptr;
        }
    }

    const std::string& id_;
    const Json& paint_;
    const Json& layout_;
    QStringList& fallbacks_;
};

// A null expression, a failed evaluation and a result that is not a string all give an empty
// optional, which equals none of the names the callers compare it with.
std::optional<std::string> textValue(const ExprPtr& e, const EvalContext& c) {
    if (!e) return std::nullopt;
    try {
        const StyleValue v = e->evaluate(c);
        if (v.kind() == StyleValue::Kind::string) return v.string();
    } catch (const ExpressionError&) {
    }
    return std::nullopt;
}

}  // namespace

// "butt", an unknown name and an unreadable value all reach the last return.
Qt::PenCapStyle lineCap(const ThemeLayer& layer, const EvalContext& context) {
    const auto cap = textValue(layer.cap, context);
    if (cap == "round") return Qt::RoundCap;
    if (cap == "square") return Qt::SquareCap;
    return Qt::FlatCap;
}

// "miter" needs no test of its own, being the result for whatever is not matched.
Qt::PenJoinStyle lineJoin(const ThemeLayer& layer, const EvalContext& context) {
    const auto join = textValue(layer.join, context);
    if (join == "round") return Qt::RoundJoin;
    if (join == "bevel") return Qt::BevelJoin;
    return Qt::MiterJoin;
}

bool placedAlongLine(const ThemeLayer& layer, const EvalContext& context) {
    const auto placement = textValue(layer.placement, context);
    return placement == "line" || placement == "line-center";
}

// The text is decoded before read is entered, so an error from decodeJson does not pass through
// the conversion there.
std::shared_ptr<const MapTheme> MapTheme::readText(std::string_view text) {
    return read(foundation::decodeJson(text, 128));
}

// Turns JSON library exceptions into FormatException, so callers need not handle the library's own
// type.
std::shared_ptr<const MapTheme> MapTheme::read(const Json& style) {
    try {
        return readDocument(style);
    } catch (const Json::exception& e) {
        throw FormatException(QStringLiteral("Map style: ") + foundation::jsonErrorMessage(e));
    }
}

std::shared_ptr<const MapTheme> MapTheme::readDocument(const Json& style) {
    if (!style.is_object()) throw FormatException(QStringLiteral("Map style is not a JSON object"));
    const Json* layers = member(style, "layers");
    if (!layers || !layers->is_array()) throw FormatException(QStringLiteral("Map style has no list of layers"));
    auto theme = std::make_shared<MapTheme>();
    // Stands in for a missing or non-object group. It is static so that the references bound to it
    // below stay valid, and no group has to be copied.
    static const Json empty = Json::object();
    for (const Json& raw : *layers) {
        if (!raw.is_object()) throw FormatException(QStringLiteral("Map style layer is not an object"));
        const auto id = textMember(raw, "id");
        const auto type = textMember(raw, "type");
        // One layer without these fails the whole document, unlike an unknown type, which costs
        // only that layer.
        if (!id || !type) throw FormatException(QStringLiteral("Map style layer without a text id and type"));
        const QString name = QString::fromStdString(*id);
        const Json* paintMember = member(raw, "paint");
        const Json* layoutMember = member(raw, "layout");
        const Json& paint = paintMember && paintMember->is_object() ? *paintMember : empty;
        const Json& layout = layoutMember && layoutMember->is_object() ? *layoutMember : empty;
        // A hidden layer is dropped without being listed as skipped. A visibility that is not text
        // does not match, so that layer stays.
        if (textMember(layout, "visibility") == "none") continue;
        ThemeLayer layer;
        layer.id = *id;
        // A fill-extrusion takes the fill kind plus a flag, which later selects its property
        // names.
        if (*type == "background") layer.kind = LayerKind::background;
        else if (*type == "fill") layer.kind = LayerKind::fill;
        else if (*type == "fill-extrusion") layer.kind = LayerKind::fill, layer.extrusion = true;
        else if (*type == "line") layer.kind = LayerKind::line;
        else if (*type == "symbol") layer.kind = LayerKind::symbol;
        else {
            theme->skipped_.append(name);
            continue;
        }
        layer.source = textMember(raw, "source").value_or(std::string());
        layer.sourceLayer = textMember(raw, "source-layer").value_or(std::string());
        // A missing or non-numeric limit keeps the field's default, 0 for the minimum and 24 for
        // the maximum.
        if (const Json* z = member(raw, "minzoom"); z && z->is_number()) layer.minZoom = z->get<double>();
        if (const Json* z = member(raw, "maxzoom"); z && z->is_number()) layer.maxZoom = z->get<double>();
        try {
            const Json* filter = member(raw, "filter");
            // A layer without a filter passes JSON null, so parseFilter handles both cases.
            layer.filter = parseFilter(filter ? *filter : Json(nullptr));
        } catch (const ExpressionError&) {
            // Drawing every feature of an unreadable filter would be wrong: the layer goes.
            theme->skipped_.append(name);
            continue;
        }
        // Refers to layer.id, so it is made after the id is set and last used before the layer is
        // moved into the list.
        const LayerReader read(layer.id, paint, layout, theme->fallbacks_);
        switch (layer.kind) {
            case LayerKind::background:
                layer.color = read.paint("background-color", ExprType::color);
                layer.opacity = read.paint("background-opacity", ExprType::number);
                layer.pattern = read.paint("background-pattern", ExprType::string);
                break;
            case LayerKind::fill:
                // Extrusions have their own property names and no outline, so they leave the
                // switch before the plain fill names are read.
                if (layer.extrusion) {
                    layer.color = read.paint("fill-extrusion-color", ExprType::color);
                    layer.opacity = read.paint("fill-extrusion-opacity", ExprType::number);
                    layer.pattern = read.paint("fill-extrusion-pattern", ExprType::string);
                    break;
                }
                layer.color = read.paint("fill-color", ExprType::color);
                layer.opacity = read.paint("fill-opacity", ExprType::number);
                layer.outlineColor = read.paint("fill-outline-color", ExprType::color);
                layer.pattern = read.paint("fill-pattern", ExprType::string);
                break;
            case LayerKind::line:
                layer.color = read.paint("line-color", ExprType::color);
                layer.opacity = read.paint("line-opacity", ExprType::number);
                layer.width = read.paint("line-width", ExprType::number);
                layer.gapWidth = read.paint("line-gap-width", ExprType::number);
                layer.dashArray = read.paint("line-dasharray", ExprType::array);
                layer.cap = read.layout("line-cap", ExprType::string);
                layer.join = read.layout("line-join", ExprType::string);
                break;
            case LayerKind::symbol:
                layer.placement = read.layout("symbol-placement", ExprType::string);
                layer.spacing = read.layout("symbol-spacing", ExprType::number);
                // The last argument turns on token handling in the parser; only this property and
                // icon-image ask for it.
                layer.textField = read.layout("text-field", ExprType::string, true);
                layer.textSize = read.layout("text-size", ExprType::number);
                layer.textTransform = read.layout("text-transform", ExprType::string);
                layer.textMaxWidth = read.layout("text-max-width", ExprType::number);
                layer.textAnchor = read.layout("text-anchor", ExprType::string);
                layer.textOffset = read.layout("text-offset", ExprType::array);
                layer.textLetterSpacing = read.layout("text-letter-spacing", ExprType::number);
                layer.iconImage = read.layout("icon-image", ExprType::string, true);
                layer.iconSize = read.layout("icon-size", ExprType::number);
                layer.iconRotate = read.layout("icon-rotate", ExprType::number);
                layer.color = read.paint("text-color", ExprType::color);
                layer.opacity = read.paint("text-opacity", ExprType::number);
                layer.textHaloColor = read.paint("text-halo-color", ExprType::color);
                layer.textHaloWidth = read.paint("text-halo-width", ExprType::number);
                layer.textAllowOverlap = flag(layout, "text-allow-overlap");
                layer.iconAllowOverlap = flag(layout, "icon-allow-overlap");
                layer.textOptional = flag(layout, "text-optional");
                if (const Json* font = member(layout, "text-font")) {
                    // Searches the serialized value, so a single name, a list or an expression all
                    // work. The match is case-sensitive and finds parts of words: "SemiBold" sets
                    // bold, "semibold" does not.
                    const std::string names = font->dump();
                    layer.textBold = names.find("Bold") != std::string::npos;
                    layer.textItalic = names.find("Italic") != std::string::npos;
                }
                // Text or an icon alone is enough to keep the layer. A property that failed to
                // parse is null here too, so such a layer can appear in both the fallbacks and the
                // skipped list.
                if (!layer.textField && !layer.iconImage) {
                    theme->skipped_.append(name);  // nothing it could draw
                    // Continues the loop over layers, not the switch, so the layer is never added.
                    continue;
                }
                break;
        }
        // Appending keeps the document's order among the layers that remain.
        theme->layers_.push_back(std::move(layer));
    }
    return theme;
}

}  // namespace ui::vt
