/*
 * Builds piecewise functions of a number: step holds the output of the last stop reached,
 * interpolate blends the outputs on either side. One builder, curve, serves both. It checks the
 * stops while parsing, so evaluation can search them as a strictly ascending list, and it
 * evaluates just the one or two outputs it needs. It also records in the parse context when a
 * curve over zoom stands somewhere other than the top of the expression.
 */
#include "ui/map/vector/expression_parser.h"

#include <cmath>

// The curves over a numeric input: interpolate and step.

namespace ui::vt::expr {
namespace {

// Gives how far x lies from lower to upper, from 0 to 1, bent by the base. With base 2, stops 0
// and 2 and x at 1 it is (2 - 1) / (4 - 1), a third, where a linear curve gives a half. Base 1 has
// its own branch because the general formula would be 0 / 0.
double interpolationFactor(double base, double lower, double upper, double x) {
    const double d = upper - lower;
    if (d == 0) return 0;
    const double p = x - lower;
    if (base == 1) return p / d;
    return (std::pow(base, p) - 1) / (std::pow(base, d) - 1);
}

// Colours blend channel by channel, and arrays element by element through recursion. Other kinds,
// mixed kinds and arrays of unequal length cannot blend, so they keep a until t reaches 1.
StyleValue interpolateValues(const StyleValue& a, const StyleValue& b, double t) {
    if (a.kind() == Kind::number && b.kind() == Kind::number) return a.number() + (b.number() - a.number()) * t;
    if (a.kind() == Kind::color && b.kind() == Kind::color) {
        const auto& x = a.color();
        const auto& y = b.color();
        return StyleColor{x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
    }
    if (a.kind() == Kind::array && b.kind() == Kind::array && a.array().size() == b.array().size()) {
        StyleValue::Array out;
        for (size_t i = 0; i < a.array().size(); ++i) out.push_back(interpolateValues(a.array()[i], b.array()[i], t));
        return out;
    }
    return t < 1 ? a : b;
}

// True only when the input is exactly ["zoom"]. Zoom inside a larger input, such as ["+",
// ["zoom"], 1], goes through parse and is counted as stray there.
bool isZoomCurve(const Json& json) {
    if (!json.is_array() || json.size() < 3 || !json[0].is_string()) return false;
    const auto op = json[0].get<std::string>();
    const Json& input = op == "step" ? json[1] : (op == "interpolate" ? json[2] : Json());
    return input.is_array() && input.size() == 1 && input[0] == "zoom";
}

// The base of an interpolation type: ["linear"], ["exponential", base] or ["cubic-bezier", ...].
double interpolationBase(const Json& how) {
    if (!how.is_array() || how.empty() || !how[0].is_string()) fail("Expected an interpolation type expression.");
    const auto kind = how[0].get<std::string>();
    if (kind == "exponential") {
        if (how.size() < 2 || !how[1].is_number()) fail("Exponential interpolation requires a numeric base.");
        return how[1].get<double>();
    }
    if (kind == "cubic-bezier") return 1;  // drawn as linear: the curve's ease is not worth its cost on a base map
    if (kind != "linear") fail("Unknown interpolation type " + kind);
    return 1;
}

Node curve(const Call& call) {
    const Json& json = call.json;
    Ctx& ctx = call.ctx;
    const bool step = call.op == "step";
    // step takes no interpolation type, so its input sits one place earlier.
    const size_t inputAt = step ? 1 : 2;
    if (json.size() < inputAt + 2)
        fail("Expected at least 4 arguments, but found only " + std::to_string(json.size() - 1) + ".");
    const double base = step ? 1 : interpolationBase(json[1]);
    const bool zoomInput = isZoomCurve(json);
    // The zoom node is made here and not by parse, because the zoom operator counts each use it
    // parses as stray.
    Node input = zoomInput ? Node{ExprType::number, [](const EvalContext& c) { return StyleValue(c.zoom); }}
                           : parse(json[inputAt], ExprType::number, ctx);
    if (zoomInput) {
        input.zoomConstant = false;
        // The root operator has depth 1, so a zoom curve is in place at the root or directly under
        // a root coalesce; anywhere else it counts as stray.
        if (!(ctx.depth == 1 || (ctx.depth == 2 && ctx.rootCoalesce))) ++ctx.strayZoom;
    }
    std::vector<double> stops;
    std::vector<Node> outputs;
    size_t i = inputAt + 1;
    std::optional<ExprType> outType = call.expected;
    if (step) {
        outputs.push_back(parse(json[i++], outType, ctx));
        if (!outType || *outType == ExprType::value) outType = outputs.back().type;
        // The first output of a step has no input value of its own. Minus infinity makes it the
        // answer below the first written stop, and lets that stop pass the ascending check.
        stops.push_back(-INFINITY);
    }
    // Together with the size check above, this leaves interpolate with at least one full pair, so
    // the front and back stops read at evaluation exist.
    if ((json.size() - i) % 2 != 0) fail("Expected an even number of arguments.");
    const std::string name = step ? "step" : "interpolate";
    for (; i + 1 < json.size(); i += 2) {
        if (!json[i].is_number())
            fail(
                "Input/output pairs for \"" + name +
                "\" expressions must be defined using literal numeric values (not computed expressions) for the input values.");
        const double at = json[i].get<double>();
        if (!stops.empty() && at <= stops.back()) {
            fail("Input/output pairs for \"" + name +
                 "\" expressions must be arranged with input values in strictly ascending order.");
        }
        stops.push_back(at);
        outputs.push_back(parse(json[i + 1], outType, ctx));
        // The first output with a known type sets what later ones must be, so ["step", ["zoom"],
        // "a", 5, 3] fails at the 3.
        if (!outType || *outType == ExprType::value) outType = outputs.back().type;
    }
    auto inputFn = input.fn;
    std::vector<Expression::Fn> outFns = functions(outputs);
    std::vector<Node> all = outputs;
    // The input joins the children so that its flags, too, mark the curve as depending on zoom or
    // the feature.
    all.push_back(input);
    Expression::Fn fn;
    if (step) {
        fn = [inputFn, stops, outFns](const EvalContext& c) {
            const double x = expectKind(inputFn(c), Kind::number).number();
            size_t k = 0;
            while (k + 1 < stops.size() && stops[k + 1] <= x) ++k;
            return outFns[k](c);
        };
    } else {
        fn = [inputFn, stops, outFns, base](const EvalContext& c) -> StyleValue {
            const double x = expectKind(inputFn(c), Kind::number).number();
            // Outside the stops the end outputs hold; nothing is extrapolated.
            if (x <= stops.front()) return outFns.front()(c);
            if (x >= stops.back()) return outFns.back()(c);
            size_t k = 0;
            while (k + 1 < stops.size() && stops[k + 1] <= x) ++k;
            const double t = interpolationFactor(base, stops[k], stops[k + 1], x);
            return interpolateValues(outFns[k](c), outFns[k + 1](c), t);
        };
    }
    return combine(outType.value_or(ExprType::value), std::move(fn), all);
}

}  // namespace

void addCurveOperators(OperatorTable& table) {
    table["interpolate"] = curve;
    table["step"] = curve;
}

}  // namespace ui::vt::expr
