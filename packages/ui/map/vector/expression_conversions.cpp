/*
 * Builds the nodes that turn a value into another type, insist on one, or name the type it has.
 * Each builder checks and parses its arguments once, then returns a node whose lambda does the
 * work at every evaluation. Arguments are parsed with no expected type, so a mismatch is settled
 * here at run time and not by the parser's own coercion. Where several arguments are allowed they
 * are tried in order, and an error thrown while evaluating one of them is passed on, not treated
 * as a miss.
 */
#include "ui/map/vector/expression_parser.h"

#include <cmath>

// Operators that convert or assert types: to-string, to-number, to-boolean, to-color, the type
// assertions number, string, boolean and object, and typeof.

namespace ui::vt::expr {
namespace {

Node toString(const Call& call) {
    if (call.argc() != 1) fail("Expected 1 argument.");
    Node a = parse(call.json[1], std::nullopt, call.ctx);
    // The lambda outlives this node, so it holds its own copy of the argument's function; the node
    // itself goes to combine for its constancy flags.
    auto f = a.fn;
    return combine(ExprType::string, [f](const EvalContext& c) { return StyleValue(f(c).toText()); }, {a});
}

Node toNumber(const Call& call) {
    std::vector<Node> args = parseArgs(call.json, 1, std::nullopt, call.ctx);
    return combine(
        ExprType::number,
        [fns = functions(args)](const EvalContext& c) -> StyleValue {
            StyleValue last;
            // Null ends the search with 0 even when more arguments follow. A string that is not a
            // number, or a value of a kind not listed, moves on to the next one.
            for (const auto& f : fns) {
                last = f(c);
                switch (last.kind()) {
                    case Kind::null: return 0.0;
                    case Kind::boolean: return last.boolean() ? 1.0 : 0.0;
                    case Kind::number: return last;
                    case Kind::string:
                        try {
                            size_t used = 0;
                            const double d = std::stod(last.string(), &used);
                            // stod stops at the first character it cannot use, so "12px" gives 12
                            // with used at 2 of 4 and is refused, while "12" is taken. What stod
                            // throws for text without a number, or for one out of range, is
                            // swallowed and the next argument gets its turn.
                            if (used == last.string().size()) return d;
                        } catch (...) {
                        }
                        break;
                    default: break;
                }
            }
            fail("Could not convert " + last.toText() + " to number.");
        },
        args);
}

Node toBoolean(const Call& call) {
    if (call.argc() != 1) fail("Expected 1 argument.");
    Node a = parse(call.json[1], std::nullopt, call.ctx);
    auto f = a.fn;
    return combine(ExprType::boolean,
                   [f](const EvalContext& c) {
                       const StyleValue v = f(c);
                       switch (v.kind()) {
                           case Kind::null: return StyleValue(false);
                           case Kind::boolean: return v;
                           // NaN counts as false, like 0. It needs its own test because NaN != 0
                           // is true.
                           case Kind::number: return StyleValue(v.number() != 0 && !std::isnan(v.number()));
                           case Kind::string: return StyleValue(!v.string().empty());
                           // Arrays, objects and colours are true whatever they hold, even an
                           // empty array.
                           default: return StyleValue(true);
                       }
                   },
                   {a});
}

Node toColorOp(const Call& call) {
    std::vector<Node> args = parseArgs(call.json, 1, std::nullopt, call.ctx);
    return combine(
        ExprType::color,
        [fns = functions(args)](const EvalContext& c) -> StyleValue {
            StyleValue last;
            for (const auto& f : fns) {
                last = f(c);
                // Unlike in to-number, null does not end the search: toColor gives nothing for it,
                // so the next argument is tried.
                if (auto color = toColor(last)) return *color;
            }
            fail("Could not parse color from value '" + last.toText() + "'");
        },
        args);
}

// number, string, boolean, object: the first argument of that type, else an error.
Node assertion(const Call& call) {
    const std::string& op = call.op;
    const ExprType t = op == "number"    ? ExprType::number
                       : op == "string"  ? ExprType::string
                       : op == "boolean" ? ExprType::boolean
                                         : ExprType::object;
    std::vector<Node> args = parseArgs(call.json, 1, std::nullopt, call.ctx);
    if (args.empty()) fail("Expected at least one argument.");
    const Kind k = kindOfType(t);
    return combine(
        t,
        [fns = functions(args), k](const EvalContext& c) -> StyleValue {
            for (size_t i = 0; i < fns.size(); ++i) {
                const StyleValue v = fns[i](c);
                if (v.kind() == k) return v;
                // Only a mismatch in the last argument is an error, and the message names the kind
                // that argument had.
                if (i + 1 == fns.size()) expectKind(v, k);
            }
            // Not reached: args is not empty, and the last pass of the loop either returns or
            // throws.
            return {};
        },
        args);
}

Node typeOf(const Call& call) {
    if (call.argc() != 1) fail("Expected 1 argument.");
    Node a = parse(call.json[1], std::nullopt, call.ctx);
    auto f = a.fn;
    return combine(ExprType::string, [f](const EvalContext& c) { return StyleValue(typeOfValue(f(c))); }, {a});
}

}  // namespace

void addConversionOperators(OperatorTable& table) {
    table["to-string"] = toString;
    table["to-number"] = toNumber;
    table["to-boolean"] = toBoolean;
    table["to-color"] = toColorOp;
    for (const char* op : {"number", "string", "boolean", "object"}) table[op] = assertion;
    table["typeof"] = typeOf;
}

}  // namespace ui::vt::expr
