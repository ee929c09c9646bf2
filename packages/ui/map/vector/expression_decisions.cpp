/*
 * Builds the nodes that yield a boolean from other values or pick one of several outputs. Type
 * conflicts that can be seen from the static types fail while parsing; those hidden behind a
 * value-typed argument are checked at each evaluation. Conditions and branches run lazily and in
 * written order, so an error in a branch that is not chosen never surfaces. The errorIsFalse flag
 * travels from the parse context through all to the comparisons, where it turns a mismatch of
 * kinds into false.
 */
#include "ui/map/vector/expression_parser.h"

// Operators that compare values and choose between branches: the comparisons, all, any, !, case,
// match, coalesce and in.

namespace ui::vt::expr {
namespace {

// Throws for anything but a boolean: null, 0 and an empty string are errors here, not false.
bool truthyBoolean(const StyleValue& v) { return expectKind(v, Kind::boolean).boolean(); }

Node comparison(const Call& call) {
    const Json& json = call.json;
    const std::string& op = call.op;
    if (json.size() != 3 && json.size() != 4) fail("Expected two or three arguments.");
    Node a = parse(json[1], std::nullopt, call.ctx);
    Node b = parse(json[2], std::nullopt, call.ctx);
    const bool errorIsFalse = call.errorIsFalse;
    const bool equality = op == "==" || op == "!=";
    // Ordering is open to numbers and strings only, equality to any type. The value type is let
    // through because the real kind is known only at run time.
    auto comparable = [&](ExprType t) {
        return equality ? true : (t == ExprType::number || t == ExprType::string || t == ExprType::value);
    };
    // Two known types must agree, so ["==", "a", 5] fails while parsing. ["<", ["get", "a"], 5]
    // passes, since get has type value, and its kinds are checked at each evaluation.
    if (!comparable(a.type) || !comparable(b.type) ||
        (a.type != ExprType::value && b.type != ExprType::value && a.type != b.type)) {
        if (equality && (a.type == ExprType::null || b.type == ExprType::null)) {
            // Comparing with a literal null is allowed.
        } else {
            fail("Cannot compare types '" + typeName(a.type) + "' and '" + typeName(b.type) + "'.");
        }
    }
    auto fa = a.fn, fb = b.fn;
    Expression::Fn fn;
    if (equality) {
        const bool negate = op == "!=";
        fn = [fa, fb, negate](const EvalContext& c) { return StyleValue((fa(c) == fb(c)) != negate); };
    } else {
        fn = [fa, fb, op, errorIsFalse](const EvalContext& c) {
            const StyleValue x = fa(c), y = fb(c);
            if (x.kind() != y.kind() || (x.kind() != Kind::number && x.kind() != Kind::string)) {
                // With the flag set, a missing property ordered against a number gives false;
                // without it the error goes up to whoever evaluates the expression.
                if (errorIsFalse) return StyleValue(false);
                fail("Expected arguments for \"" + op + "\" to be (string, string) or (number, number), but found (" +
                     kindName(x.kind()) + ", " + kindName(y.kind()) + ") instead.");
            }
            // Both kinds reduce to a sign, so the four operators below need no branch of their own
            // per kind. Strings order by their bytes, which puts "B" before "a".
            int cmp = 0;
            if (x.kind() == Kind::number) cmp = x.number() < y.number() ? -1 : (x.number() > y.number() ? 1 : 0);
            else cmp = x.string().compare(y.string());
            if (op == "<") return StyleValue(cmp < 0);
            if (op == "<=") return StyleValue(cmp <= 0);
            if (op == ">") return StyleValue(cmp > 0);
            return StyleValue(cmp >= 0);
        };
    }
    return combine(ExprType::boolean, std::move(fn), {a, b});
}

Node allOrAny(const Call& call) {
    const bool all = call.op == "all";
    std::vector<Node> args;
    for (size_t i = 1; i < call.json.size(); ++i) {
        // A failing condition fails an "all" as false would, but an "any" goes on to the next.
        call.ctx.errorIsFalse = all && call.errorIsFalse;
        // parse clears the flag as it takes a node, so it has to be set again before each
        // condition.
        args.push_back(parse(call.json[i], ExprType::boolean, call.ctx));
    }
    return combine(
        ExprType::boolean,
        [fns = functions(args), all](const EvalContext& c) {
            for (const auto& f : fns) {
                // Stops at the first condition that settles the result: a false for all, a true
                // for any. Later conditions are not evaluated. With no conditions at all, all
                // gives true and any gives false.
                if (truthyBoolean(f(c)) != all) return StyleValue(!all);
            }
            return StyleValue(all);
        },
        args);
}

Node negation(const Call& call) {
    if (call.argc() != 1) fail("Expected 1 argument.");
    // The flag was cleared when this operator was parsed and is not passed on. A comparison under
    // ! therefore throws on mismatched kinds, where a false would have been turned into true.
    Node a = parse(call.json[1], ExprType::boolean, call.ctx);
    auto f = a.fn;
    return combine(ExprType::boolean, [f](const EvalContext& c) { return StyleValue(!truthyBoolean(f(c))); }, {a});
}

Node caseOf(const Call& call) {
    const Json& json = call.json;
    // The arguments are pairs plus a fallback. ["case", c1, o1, c2, o2, other] has 5 of them: the
    // loop takes the pairs at 1 and 3 and leaves the last for the fallback.
    if (call.argc() < 3 || call.argc() % 2 == 0) fail("Expected an odd number of arguments.");
    std::vector<Node> all;
    std::vector<std::pair<Expression::Fn, Expression::Fn>> branches;
    std::optional<ExprType> outType = call.expected;
    for (size_t i = 1; i + 1 < json.size(); i += 2) {
        Node cond = parse(json[i], ExprType::boolean, call.ctx);
        Node out = parse(json[i + 1], outType, call.ctx);
        // When the caller expects no particular type, the first output with a known one sets what
        // the later outputs and the fallback are parsed against.
        if (!outType || *outType == ExprType::value) outType = out.type;
        branches.emplace_back(cond.fn, out.fn);
        all.push_back(cond);
        all.push_back(out);
    }
    Node otherwise = parse(json.back(), outType, call.ctx);
    all.push_back(otherwise);
    auto of = otherwise.fn;
    return combine(
        outType.value_or(ExprType::value),
        [branches, of](const EvalContext& c) {
            for (const auto& [cond, out] : branches) {
                if (truthyBoolean(cond(c))) return out(c);
            }
            return of(c);
        },
        all);
}

Node match(const Call& call) {
    const Json& json = call.json;
    // An input, pairs of label and output, and a fallback make an even count, 4 at the least.
    if (call.argc() < 4 || call.argc() % 2 != 0) fail("Expected an even number of arguments.");
    Node input = parse(json[1], std::nullopt, call.ctx);
    std::vector<Node> all{input};
    std::vector<std::pair<std::vector<StyleValue>, Expression::Fn>> branches;
    std::optional<ExprType> outType = call.expected;
    for (size_t i = 2; i + 1 < json.size(); i += 2) {
        std::vector<StyleValue> labels;
        const Json& l = json[i];
        // An array here is a list of labels sharing one output, not an expression, so labels are
        // read as plain JSON and cannot be computed.
        if (l.is_array()) {
            if (l.empty()) fail("Expected at least one branch label.");
            for (const auto& x : l) labels.push_back(StyleValue::fromJson(x));
        } else {
            labels.push_back(StyleValue::fromJson(l));
        }
        for (const auto& x : labels) {
            if (x.kind() != Kind::number && x.kind() != Kind::string) fail("Branch labels must be numbers or strings.");
        }
        Node out = parse(json[i + 1], outType, call.ctx);
        if (!outType || *outType == ExprType::value) outType = out.type;
        branches.emplace_back(std::move(labels), out.fn);
        all.push_back(out);
    }
    Node otherwise = parse(json.back(), outType, call.ctx);
    all.push_back(otherwise);
    auto inf = input.fn, of = otherwise.fn;
    return combine(
        outType.value_or(ExprType::value),
        [inf, branches, of](const EvalContext& c) {
            // The input is evaluated once, however many labels it is compared with.
            const StyleValue v = inf(c);
            for (const auto& [labels, out] : branches) {
                for (const auto& l : labels) {
                    // The first branch holding the label wins, so the same label repeated in a
                    // later branch has no effect.
                    if (l == v) return out(c);
                }
            }
            return of(c);
        },
        all);
}

// The first choice that is not null. Its type is the one its caller expects, else its first
// choice's when all agree, else value; with a type expected, no choice at all is an error, so the
// value never breaks the type its caller was promised.
Node coalesce(const Call& call) {
    // Each choice is parsed against the caller's type, so a null from get fails its assertion and
    // the catch below skips it. With a number expected, ["coalesce", ["get", "a"], 5] gives 5 when
    // the feature has no a.
    std::vector<Node> args = parseArgs(call.json, 1, call.expected, call.ctx);
    if (args.empty()) fail("Expected at least one argument.");
    const bool typed = call.expected && *call.expected != ExprType::value;
    ExprType type = typed ? *call.expected : args.front().type;
    if (!typed) {
        for (const auto& a : args) {
            if (a.type != type) type = ExprType::value;
        }
    }
    // Left empty when no type was promised; then running out of choices gives null and not an
    // error.
    const std::optional<Kind> required = typed ? std::optional<Kind>(kindOfType(type)) : std::nullopt;
    return combine(
        type,
        [fns = functions(args), required](const EvalContext& c) {
            for (const auto& f : fns) {
                StyleValue v;
                try {
                    v = f(c);
                } catch (const ExpressionError&) {
                    continue;  // a failing choice counts as absent
                }
                if (!v.isNull()) return v;
            }
            if (required) expectKind(StyleValue(), *required);
            return StyleValue();
        },
        args);
}

Node in(const Call& call) {
    if (call.argc() != 2) fail("Expected 2 arguments.");
    Node needle = parse(call.json[1], std::nullopt, call.ctx);
    Node hay = parse(call.json[2], std::nullopt, call.ctx);
    auto nf = needle.fn, hf = hay.fn;
    return combine(ExprType::boolean,
                   [nf, hf](const EvalContext& c) {
                       const StyleValue n = nf(c), h = hf(c);
                       // In a string the needle is turned to text first, so it need not be a
                       // string itself. In an array the items are compared with == and no
                       // conversion.
                       if (h.kind() == Kind::string)
                           return StyleValue(h.string().find(n.toText()) != std::string::npos);
                       if (h.kind() == Kind::array) {
                           for (const auto& x : h.array()) {
                               if (x == n) return StyleValue(true);
                           }
                           return StyleValue(false);
                       }
                       fail("Expected second argument to be of type array or string.");
                   },
                   {needle, hay});
}

}  // namespace

void addDecisionOperators(OperatorTable& table) {
    // comparison tells these apart by call.op and takes an ordering it does not test for as >=, so
    // a name added here needs its own test there.
    for (const char* op : {"==", "!=", "<", "<=", ">", ">="}) table[op] = comparison;
    table["all"] = allOrAny;
    table["any"] = allOrAny;
    table["!"] = negation;
    table["case"] = caseOf;
    table["match"] = match;
    table["coalesce"] = coalesce;
    table["in"] = in;
}

}  // namespace ui::vt::expr
