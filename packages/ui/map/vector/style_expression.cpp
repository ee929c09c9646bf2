/*
 * Turns the JSON of style filters and property values into expressions that can be evaluated per
 * feature and zoom. Function objects and texts with tokens are first rewritten as expression JSON,
 * so they share parseExpression and its zoom check with values already in that form. Filters take
 * their own path, where the older form becomes a predicate wrapped in a node.
 */
#include "ui/map/vector/style_expression.h"

#include "ui/map/vector/expression_parser.h"
#include "ui/map/vector/legacy_filter.h"

namespace ui::vt {

using expr::fail;
using expr::finish;
using expr::literalNode;
using expr::Node;

namespace {

// A legacy function object turned into the expression it stands for.
Json functionToExpression(const Json& fn, ExprType expected) {
    const bool interpolatable =
        expected == ExprType::number || expected == ExprType::color || expected == ExprType::array;
    // Without an explicit type, results that can be blended get a curve and the others, such as
    // texts, get steps.
    std::string type = interpolatable ? "exponential" : "interval";
    if (auto it = fn.find("type"); it != fn.end()) {
        if (!it->is_string()) fail("A function's type must be a text.");
        type = it->get<std::string>();
    }
    double base = 1;
    if (auto it = fn.find("base"); it != fn.end()) {
        if (!it->is_number()) fail("A function's base must be a number.");
        base = it->get<double>();
    }
    const bool hasProperty = fn.contains("property");
    Json input = hasProperty ? Json::array({"get", fn["property"]}) : Json::array({"zoom"});
    // An array output such as [2, 1] has to be quoted as a literal, or the parser would try to
    // read it as an expression.
    auto wrap = [](const Json& v) { return v.is_array() ? Json::array({"literal", v}) : v; };
    if (type == "identity") return input;
    if (!fn.contains("stops") || !fn["stops"].is_array() || fn["stops"].empty()) fail("Function has no stops.");
    const Json& stops = fn["stops"];
    for (const auto& s : stops) {
        // Object keys are refused here, so the branches below can use s[0] directly as a label or
        // threshold.
        if (!s.is_array() || s.size() != 2 || s[0].is_object()) fail("Unsupported function stops.");
    }
    if (type == "categorical") {
        Json m = Json::array({"match", input});
        for (const auto& s : stops) {
            m.push_back(s[0]);
            m.push_back(wrap(s[1]));
        }
        m.push_back(fn.contains("default") ? wrap(fn["default"]) : Json(nullptr));
        return m;
    }
    if (type == "exponential" && interpolatable) {
        Json e = Json::array(
            {"interpolate", Json::array({"exponential", base}), hasProperty ? Json::array({"number", input}) : input});
        for (const auto& s : stops) {
            e.push_back(s[0]);
            e.push_back(wrap(s[1]));
        }
        // A single stop leaves nothing to interpolate between, so its output becomes a constant
        // and the input is dropped.
        if (stops.size() == 1) return wrap(stops[0][1]);
        return e;
    }
    // The first stop's key is left out because step uses its first output for everything below the
    // next threshold: stops [[5, 1], [10, 2]] give 1 below 10, even under 5, and 2 from 10 on.
    Json st = Json::array({"step", hasProperty ? Json::array({"number", input}) : input, wrap(stops[0][1])});
    for (size_t i = 1; i < stops.size(); ++i) {
        st.push_back(stops[i][0]);
        st.push_back(wrap(stops[i][1]));
    }
    return st;
}

}  // namespace

std::string typeName(ExprType type) {
    switch (type) {
        case ExprType::value: return "value";
        case ExprType::null: return "null";
        case ExprType::boolean: return "boolean";
        case ExprType::number: return "number";
        case ExprType::string: return "string";
        case ExprType::color: return "color";
        case ExprType::array: return "array";
        case ExprType::object: return "object";
    }
    return "value";
}

ExprPtr parseExpression(const Json& json, std::optional<ExprType> expected) {
    expr::Ctx ctx;
    // The parser counts misplaced zoom uses in ctx, so the check can only follow the parse.
    Node n = expr::parse(json, expected, ctx);
    // Zoom may only drive a curve at the top, or one that a top-level coalesce chooses from.
    if (ctx.strayZoom > 0) {
        fail("\"zoom\" expression may only be used as input to a top-level \"step\" or \"interpolate\" expression.");
    }
    return finish(std::move(n));
}

ExprPtr parseFilter(const Json& json) {
    if (json.is_null()) return finish(literalNode(StyleValue(true)));
    if (legacy_filter::isExpression(json)) {
        expr::Ctx ctx;
        ctx.errorIsFalse = true;  // a filter that fails leaves its feature out, as false does
        // Unlike parseExpression, this does not check strayZoom, so a filter may use zoom outside
        // a top-level curve.
        Node n = expr::parse(json, ExprType::boolean, ctx);
        return finish(std::move(n));
    }
    legacy_filter::Predicate p = legacy_filter::read(json);
    // The predicate is captured by value because the expression outlives this call.
    Node n{ExprType::boolean, [p](const EvalContext& c) { return StyleValue(p(c)); }};
    n.featureConstant = false;
    return finish(std::move(n));
}

ExprPtr parsePropertyValue(const Json& json, ExprType expected, bool tokens) {
    if (json.is_object()) return parseExpression(functionToExpression(json, expected), expected);
    // The empty test must come before json[0]. An array that starts with a string is taken for an
    // operator call and goes on to parseExpression.
    if (json.is_array() && (json.empty() || !json[0].is_string())) {
        return finish(literalNode(StyleValue::fromJson(json)));  // a bare literal array, such as a dash list
    }
    if (tokens && json.is_string() && json.get<std::string>().find('{') != std::string::npos) {
        // "{name} ({ref})": each token becomes the property's text.
        const std::string text = json.get<std::string>();
        Json concat = Json::array({"concat"});
        size_t at = 0;
        while (at < text.size()) {
            // For "{name} ({ref})" the first pass finds braces at 0 and 5 and adds the name
            // lookup, the second adds " (" and the ref lookup, and the last adds ")".
            const size_t open = text.find('{', at);
            const size_t close = open == std::string::npos ? std::string::npos : text.find('}', open);
            // With no complete token left, the rest is kept as plain text, including an unclosed
            // brace.
            if (close == std::string::npos) {
                concat.push_back(text.substr(at));
                break;
            }
            if (open > at) concat.push_back(text.substr(at, open - at));
            concat.push_back(Json::array({"to-string", Json::array({"get", text.substr(open + 1, close - open - 1)})}));
            at = close + 1;
        }
        return parseExpression(concat, expected);
    }
    return parseExpression(json, expected);
}

}  // namespace ui::vt
