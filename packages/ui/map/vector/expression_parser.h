#pragma once

// The pieces every family of expression operators is read with. Private to the style reader.

#include "ui/map/vector/style_expression.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ui::vt::expr {

using Kind = StyleValue::Kind;

// What one reading of an expression gathers on the way down.
struct Ctx {
    int strayZoom = 0;  // ["zoom"] used anywhere but as the input of the top-level curve
    int depth = 0;
    bool rootCoalesce = false;
    // Set for the next expression read when a failure of it makes its filter fail as false would:
    // the filter itself, and each condition of an "all" that is. Such a comparison answers false
    // instead of throwing, which costs far more than the comparison.
    bool errorIsFalse = false;
};

// An expression as it is read: its static type, how to evaluate it, and what it depends on.
struct Node {
    ExprType type;
    Expression::Fn fn;
    bool featureConstant = true;
    bool zoomConstant = true;
    bool isZoom = false;
};

// One operator's call as written: ["op", args...], with the type its caller expects.
struct Call {
    const std::string& op;
    const Json& json;
    std::optional<ExprType> expected;
    Ctx& ctx;
    bool errorIsFalse = false;  // taken from ctx for this call alone
    size_t argc() const { return json.size() - 1; }
};

using OperatorParser = Node (*)(const Call& call);
using OperatorTable = std::unordered_map<std::string_view, OperatorParser>;

// Each family adds its operators to the table.
void addLookupOperators(OperatorTable& table);
void addDecisionOperators(OperatorTable& table);
void addCurveOperators(OperatorTable& table);
void addConversionOperators(OperatorTable& table);
void addMathOperators(OperatorTable& table);
void addTextOperators(OperatorTable& table);

// Reads any expression or literal, coerced to `expected`.
Node parse(const Json& json, std::optional<ExprType> expected, Ctx& ctx);
// Reads json[from..] with the same expectation.
std::vector<Node> parseArgs(const Json& json, size_t from, std::optional<ExprType> expected, Ctx& ctx);
Node coerce(Node n, std::optional<ExprType> expected);

[[noreturn]] void fail(const std::string& message);
ExprType typeOfKind(Kind k);
Kind kindOfType(ExprType t);
StyleValue expectKind(const StyleValue& v, Kind k);
Node literalNode(const StyleValue& v);
// A node of `type` that depends on whatever its children depend on.
Node combine(ExprType type, Expression::Fn fn, const std::vector<Node>& children);
std::vector<Expression::Fn> functions(const std::vector<Node>& nodes);
std::optional<StyleColor> toColor(const StyleValue& v);
std::optional<StyleValue> property(const EvalContext& c, const std::string& key);
std::string geometryTypeName(const EvalContext& c);
ExprPtr finish(Node n);

}  // namespace ui::vt::expr
