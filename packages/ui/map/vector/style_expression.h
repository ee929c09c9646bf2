#pragma once

#include "ui/map/vector/style_value.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ui::vt {

// The feature an expression is evaluated against.
class FeatureView {
public:
    virtual ~FeatureView() = default;
    virtual std::optional<StyleValue> property(std::string_view key) const = 0;
    // 1 point, 2 line, 3 polygon, 0 unknown.
    virtual int geometryType() const = 0;
    virtual std::optional<StyleValue> id() const { return std::nullopt; }
};

struct EvalContext {
    double zoom = 0;
    const FeatureView* feature = nullptr;
};

// The static type of an expression's result; `value` when it is only known at run time.
enum class ExprType { value, null, boolean, number, string, color, array, object };
std::string typeName(ExprType type);

class Expression {
public:
    using Fn = std::function<StyleValue(const EvalContext&)>;
    Expression(ExprType type, Fn fn, bool featureConstant, bool zoomConstant)
        : type_(type), fn_(std::move(fn)), featureConstant_(featureConstant), zoomConstant_(zoomConstant) {}
    ExprType type() const { return type_; }
    bool isFeatureConstant() const { return featureConstant_; }
    bool isZoomConstant() const { return zoomConstant_; }
    // Throws ExpressionError when evaluation fails.
    StyleValue evaluate(const EvalContext& context) const { return fn_(context); }

private:
    ExprType type_;
    Fn fn_;
    bool featureConstant_;
    bool zoomConstant_;
};

using ExprPtr = std::shared_ptr<const Expression>;

// An expression in the array form (["get", "name"]) or a plain literal; with `expected`, a result
// of another type is coerced (colours from text) or asserted. Throws ExpressionError.
ExprPtr parseExpression(const Json& json, std::optional<ExprType> expected = std::nullopt);

// A layer's filter: an expression or the older filter form (["==", "class", "river"],
// ["in", "class", ...], ["!has", "name"], "$type"). Throws ExpressionError.
ExprPtr parseFilter(const Json& json);

// A paint or layout value: a literal, a zoom or property function ({"stops": ...}) or an
// expression, coerced to `expected`. Texts of `text-field` may hold "{name}" tokens.
ExprPtr parsePropertyValue(const Json& json, ExprType expected, bool tokens = false);

}  // namespace ui::vt
