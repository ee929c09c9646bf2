/*
 * Builds the leaves of an expression: constants, the camera zoom and what the current feature
 * holds. Nodes that read the zoom or the feature clear the matching constancy flag themselves, and
 * combine then carries it up to the operators around them. An evaluation without a feature is
 * allowed and yields null, false or "Unknown", not an error.
 */
#include "ui/map/vector/expression_parser.h"

// Values taken from the expression itself, the camera or the feature: literal, zoom, get, has,
// geometry-type, id.

namespace ui::vt::expr {
namespace {

Node literal(const Call& call) {
    if (call.argc() != 1) {
        fail("'literal' expression requires exactly one argument, but found " + std::to_string(call.argc()) +
             " instead.");
    }
    // The argument is not parsed as an expression, which is how an array or object gets past parse
    // as plain data.
    return literalNode(StyleValue::fromJson(call.json[1]));
}

Node zoom(const Call& call) {
    if (call.argc() != 0) fail("Expected no arguments.");
    // Each zoom parsed on its own is counted. A curve whose input is just ["zoom"] does not come
    // through here and does its own counting.
    ++call.ctx.strayZoom;
    Node n{ExprType::number, [](const EvalContext& c) { return StyleValue(c.zoom); }};
    n.zoomConstant = false;
    n.isZoom = true;
    return n;
}

// get and has, with a literal key or a computed one.
Node lookup(const Call& call) {
    const Json& json = call.json;
    const bool has = call.op == "has";
    // The count is tested first, so json[1] is read only when it exists.
    if (call.argc() < 1 || !json[1].is_string()) {
        if (call.argc() < 1) fail("Expected 1 argument.");
        Node key = parse(json[1], ExprType::string, call.ctx);
        auto kf = key.fn;
        Node n = combine(has ? ExprType::boolean : ExprType::value,
                         [kf, has](const EvalContext& c) {
                             auto v = property(c, kf(c).string());
                             // The key was parsed with string expected, so a key of another kind
                             // has already thrown by this point.
                             return has ? StyleValue(v.has_value()) : v.value_or(StyleValue());
                         },
                         {key});
        // Must follow combine, which looks only at the key: with a constant key the node would
        // otherwise pass as independent of the feature.
        n.featureConstant = false;
        return n;
    }
    const std::string key = json[1].get<std::string>();
    Node n =
        has ? Node{ExprType::boolean, [key](const EvalContext& c) { return StyleValue(property(c, key).has_value()); }}
            : Node{ExprType::value, [key](const EvalContext& c) { return property(c, key).value_or(StyleValue()); }};
    n.featureConstant = false;
    return n;
}

Node geometryType(const Call&) {
    Node n{ExprType::string, [](const EvalContext& c) { return StyleValue(geometryTypeName(c)); }};
    n.featureConstant = false;
    return n;
}

Node id(const Call&) {
    // Null both without a feature and for a feature that has no id.
    Node n{ExprType::value,
           [](const EvalContext& c) { return c.feature ? c.feature->id().value_or(StyleValue()) : StyleValue(); }};
    n.featureConstant = false;
    return n;
}

}  // namespace

void addLookupOperators(OperatorTable& table) {
    table["literal"] = literal;
    table["zoom"] = zoom;
    table["get"] = lookup;
    table["has"] = lookup;
    table["geometry-type"] = geometryType;
    table["id"] = id;
}

}  // namespace ui::vt::expr
