/*
 * Turns style JSON into a tree of typed closures. parse looks up the operator and calls its
 * builder, which calls parse again for its arguments, and coerce then fits the result to the type
 * the caller expects. combine merges the constancy flags of the children on the way up, and finish
 * wraps the root node as a shared Expression. Errors in parsing and in evaluation both go through
 * fail and are thrown as ExpressionError.
 */
#include "ui/map/vector/expression_parser.h"

#include <algorithm>
#include <utility>

namespace ui::vt::expr {

void fail(const std::string& message) { throw ExpressionError(message); }

ExprType typeOfKind(Kind k) {
    switch (k) {
        case Kind::null: return ExprType::null;
        case Kind::boolean: return ExprType::boolean;
        case Kind::number: return ExprType::number;
        case Kind::string: return ExprType::string;
        case Kind::color: return ExprType::color;
        case Kind::array: return ExprType::array;
        case Kind::object: return ExprType::object;
    }
    return ExprType::value;
}

// Types with no single kind, value among them, come out as null, so callers deal with value before
// they ask.
Kind kindOfType(ExprType t) {
    switch (t) {
        case ExprType::boolean: return Kind::boolean;
        case ExprType::number: return Kind::number;
        case ExprType::string: return Kind::string;
        case ExprType::color: return Kind::color;
        case ExprType::array: return Kind::array;
        case ExprType::object: return Kind::object;
        default: return Kind::null;
    }
}

// Hands the value back so that a check and a read fit in one expression, as in expectKind(v,
// Kind::number).number().
StyleValue expectKind(const StyleValue& v, Kind k) {
    if (v.kind() != k) {
        fail("Expected value to be of type " + kindName(k) + ", but found " + kindName(v.kind()) + " instead.");
    }
    return v;
}

Node literalNode(const StyleValue& v) {
    return {typeOfKind(v.kind()), [v](const EvalContext&) { return v; }};
}

// A node is constant in the feature or in zoom only if all its children are. An operator that
// reads either one itself must clear the flag on the result, because only the children are looked
// at here.
Node combine(ExprType type, Expression::Fn fn, const std::vector<Node>& children) {
    Node n{type, std::move(fn)};
    for (const auto& c : children) {
        n.featureConstant = n.featureConstant && c.featureConstant;
        n.zoomConstant = n.zoomConstant && c.zoomConstant;
    }
    return n;
}

// Copies the functions in order and drops the types, which are needed only while parsing, so the
// closures built from them do not depend on the nodes.
std::vector<Expression::Fn> functions(const std::vector<Node>& nodes) {
    std::vector<Expression::Fn> out;
    out.reserve(nodes.size());
    for (const auto& n : nodes) out.push_back(n.fn);
    return out;
}

// Returns nothing on failure and does not throw, so to-color can go on to its next argument while
// coerce raises an error.
std::optional<StyleColor> toColor(const StyleValue& v) {
    if (v.kind() == Kind::color) return v.color();
    if (v.kind() == Kind::string) return StyleColor::parse(v.string());
    if (v.kind() == Kind::array) {
        const auto& a = v.array();
        // Three or four numbers are read as channels of 0..255 with an unscaled alpha: [255, 0, 0,
        // 0.5] is half-transparent red, and without the fourth alpha is 1.
        if ((a.size() == 3 || a.size() == 4) &&
            std::all_of(a.begin(), a.end(), [](const StyleValue& x) { return x.kind() == Kind::number; })) {
            return StyleColor{a[0].number() / 255, a[1].number() / 255, a[2].number() / 255,
                              a.size() == 4 ? a[3].number() : 1.0};
        }
    }
    return std::nullopt;
}

std::optional<StyleValue> property(const EvalContext& c, const std::string& key) {
    if (!c.feature) return std::nullopt;
    return c.feature->property(key);
}

std::string geometryTypeName(const EvalContext& c) {
    // No feature reads as type 0, which ends as "Unknown" like any other number outside 1 to 3.
    const int t = c.feature ? c.feature->geometryType() : 0;
    return t == 1 ? "Point" : t == 2 ? "LineString" : t == 3 ? "Polygon" : "Unknown";
}

// Brings a node of another type to the expected one: text to colour, or a run-time assertion.
Node coerce(Node n, std::optional<ExprType> expected) {
    if (!expected || *expected == ExprType::value || n.type == *expected) return n;
    const ExprType want = *expected;
    // Has to come before the general value case, which would demand a ready colour and reject a
    // property holding colour text.
    if (want == ExprType::color && (n.type == ExprType::value || n.type == ExprType::string)) {
        auto inner = n.fn;
        n.fn = [inner](const EvalContext& c) -> StyleValue {
            const StyleValue v = inner(c);
            if (auto color = toColor(v)) return *color;
            fail("Could not parse color from value '" + v.toText() + "'");
        };
        n.type = ExprType::color;
        return n;
    }
    // The type is known only at run time, so the check moves into the closure and the node can
    // already claim the wanted type.
    if (n.type == ExprType::value) {
        auto inner = n.fn;
        const Kind k = kindOfType(want);
        n.fn = [inner, k](const EvalContext& c) { return expectKind(inner(c), k); };
        n.type = want;
        return n;
    }
    // Two different known types can never meet, so this fails while parsing, before any feature is
    // seen.
    fail("Expected " + typeName(want) + " but found " + typeName(n.type) + " instead.");
}

// Starting at from lets callers skip the operator name at index 0. Every argument gets the same
// expected type.
std::vector<Node> parseArgs(const Json& json, size_t from, std::optional<ExprType> expected, Ctx& ctx) {
    std::vector<Node> out;
    for (size_t i = from; i < json.size(); ++i) out.push_back(parse(json[i], expected, ctx));
    return out;
}

namespace {

const OperatorTable& operators() {
    // Built once, on first use, and only read afterwards. An operator needs an entry from one of
    // these calls to be recognised by parse.
    static const OperatorTable table = [] {
        OperatorTable t;
        addLookupOperators(t);
        addDecisionOperators(t);
        addCurveOperators(t);
        addConversionOperators(t);
        addMathOperators(t);
        addTextOperators(t);
        return t;
    }();
    return table;
}

}  // namespace

Node parse(const Json& json, std::optional<ExprType> expected, Ctx& ctx) {
    if (json.is_array()) {
        if (json.empty())
            fail("Expected an array with at least one element. If you wanted a literal array, use [\"literal\", []].");
        if (!json[0].is_string())
            fail("Expression name must be a string, but found " + std::string(json[0].type_name()) +
                 " instead. If you wanted a literal array, use [\"literal\", [...]].");
        const std::string op = json[0].get<std::string>();
        const auto it = operators().find(op);
        if (it == operators().end()) {
            fail("Unknown expression \"" + op + "\". If you wanted a literal array, use [\"literal\", [...]].");
        }
        // Raised before the builder runs, so a builder sees its own depth: 1 at the root, 2 for a
        // direct argument of the root. It is lowered again afterwards so that siblings see the
        // same depth.
        ++ctx.depth;
        if (ctx.depth == 1 && op == "coalesce") ctx.rootCoalesce = true;
        // The flag is meant for this node alone: it moves into the Call and is cleared, so
        // arguments do not inherit it unless the builder sets it again.
        const bool errorIsFalse = std::exchange(ctx.errorIsFalse, false);
        Node n = it->second(Call{op, json, expected, ctx, errorIsFalse});
        --ctx.depth;
        // Builders may treat expected as a hint, because the result is brought to that type here
        // in any case.
        return coerce(std::move(n), expected);
    }
    // A literal uses up the flag as well, so it does not carry over to the next node parsed.
    ctx.errorIsFalse = false;
    if (json.is_object()) fail("Bare objects invalid. Use [\"literal\", {...}] instead.");
    StyleValue v = StyleValue::fromJson(json);
    // Colour text is parsed here once, so a bad colour fails while parsing and a good one is not
    // parsed again at each evaluation.
    if (expected == ExprType::color && v.kind() == Kind::string) {
        auto color = StyleColor::parse(v.string());
        if (!color) fail("Could not parse color from value '" + v.string() + "'");
        return literalNode(*color);
    }
    return coerce(literalNode(v), expected);
}

ExprPtr finish(Node n) {
    return std::make_shared<Expression>(n.type, std::move(n.fn), n.featureConstant, n.zoomConstant);
}

}  // namespace ui::vt::expr
