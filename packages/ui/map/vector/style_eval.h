#pragma once

// Reading a layer's values for one feature while drawing: a value that fails falls back to the
// property's default. Private to the renderer.

#include "ui/map/vector/map_theme.h"

#include <QColor>

#include <algorithm>
#include <optional>
#include <string>

namespace ui::vt::draw {

struct NoFeature : FeatureView {
    std::optional<StyleValue> property(std::string_view) const override { return std::nullopt; }
    int geometryType() const override { return 0; }
};

inline std::optional<StyleValue> eval(const ExprPtr& e, const EvalContext& c) {
    if (!e) return std::nullopt;
    try {
        return e->evaluate(c);
    } catch (const ExpressionError&) {
        return std::nullopt;
    }
}

inline double number(const ExprPtr& e, const EvalContext& c, double fallback) {
    auto v = eval(e, c);
    return v && v->kind() == StyleValue::Kind::number && std::isfinite(v->number()) ? v->number() : fallback;
}

inline QColor color(const ExprPtr& e, const EvalContext& c, QColor fallback, double opacity = 1) {
    auto v = eval(e, c);
    QColor out = v && v->kind() == StyleValue::Kind::color ? v->color().toQColor() : fallback;
    out.setAlphaF(float(std::clamp(out.alphaF() * opacity, 0.0, 1.0)));
    return out;
}

inline std::string text(const ExprPtr& e, const EvalContext& c) {
    auto v = eval(e, c);
    return v && !v->isNull() ? v->toText() : std::string();
}

// Two numbers, such as text-offset; the fallback unless the value is a list of two numbers.
inline QPointF twoNumbers(const ExprPtr& e, const EvalContext& c, QPointF fallback) {
    auto v = eval(e, c);
    if (!v || v->kind() != StyleValue::Kind::array || v->array().size() != 2) return fallback;
    const auto& a = v->array();
    if (a[0].kind() != StyleValue::Kind::number || a[1].kind() != StyleValue::Kind::number) return fallback;
    return {a[0].number(), a[1].number()};
}

inline bool passes(const ThemeLayer& layer, const EvalContext& c) {
    auto v = eval(layer.filter, c);
    return v && v->kind() == StyleValue::Kind::boolean && v->boolean();
}

}  // namespace ui::vt::draw
