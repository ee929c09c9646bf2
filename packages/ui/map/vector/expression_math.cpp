/*
 * Builds the numeric operators and the colour constructors. Arguments are parsed with number
 * expected, so a literal of another type fails while parsing and a computed one at evaluation.
 * Each node evaluates its arguments in order and then folds or packs the results.
 */
#include "ui/map/vector/expression_parser.h"

#include <algorithm>
#include <cmath>

// Arithmetic (+, -, *, /, %, ^, min, max) and colours from channels (rgb, rgba).

namespace ui::vt::expr {
namespace {

Node arithmetic(const Call& call) {
    std::vector<Node> args = parseArgs(call.json, 1, ExprType::number, call.ctx);
    // The fold starts from the first value, so there must be one.
    if (args.empty()) fail("Expected at least one argument.");
    Expression::Fn fn = [fns = functions(args), op = call.op](const EvalContext& c) -> StyleValue {
        std::vector<double> v;
        for (const auto& f : fns) v.push_back(expectKind(f(c), Kind::number).number());
        // A lone argument to - is negated; for the other operators a lone argument comes back
        // unchanged.
        if (op == "-" && v.size() == 1) return -v[0];
        double r = v[0];
        // Folds from the left for every operator: ["-", 10, 3, 2] is 5, and ["^", 2, 3, 2] is 64,
        // not 512. With %, fmod keeps the sign of the left side, so -5 % 3 is -2.
        for (size_t i = 1; i < v.size(); ++i) {
            if (op == "+") r += v[i];
            else if (op == "*") r *= v[i];
            else if (op == "-") r -= v[i];
            else if (op == "/") r /= v[i];
            else if (op == "%") r = std::fmod(r, v[i]);
            else if (op == "^") r = std::pow(r, v[i]);
            else if (op == "min") r = std::min(r, v[i]);
            else if (op == "max") r = std::max(r, v[i]);
        }
        return r;
    };
    return combine(ExprType::number, std::move(fn), args);
}

Node rgb(const Call& call) {
    const bool alpha = call.op == "rgba";
    std::vector<Node> args = parseArgs(call.json, 1, ExprType::number, call.ctx);
    // Also keeps the index into the four-element array below in range.
    if (args.size() != (alpha ? 4u : 3u)) fail("Expected " + std::string(alpha ? "4" : "3") + " arguments.");
    return combine(
        ExprType::color,
        [fns = functions(args)](const EvalContext& c) {
            // Alpha starts at 1, which is what rgb leaves in place. Channels are scaled from
            // 0..255 to 0..1 but alpha is not: 255, 0, 51 becomes 1, 0, 0.2 with alpha 1.
            double v[4] = {0, 0, 0, 1};
            for (size_t i = 0; i < fns.size(); ++i) v[i] = fns[i](c).number();
            return StyleValue(StyleColor{v[0] / 255, v[1] / 255, v[2] / 255, v[3]});
        },
        args);
}

}  // namespace

void addMathOperators(OperatorTable& table) {
    for (const char* op : {"+", "-", "*", "/", "%", "^", "min", "max"}) table[op] = arithmetic;
    table["rgb"] = rgb;
    table["rgba"] = rgb;
}

}  // namespace ui::vt::expr
