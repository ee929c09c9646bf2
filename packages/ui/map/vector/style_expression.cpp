#include "ui/map/vector/style_expression.h"

#include <algorithm>
#include <cmath>

namespace ui::vt {

namespace {

using Kind = StyleValue::Kind;

struct Ctx {
    int strayZoom = 0;  // ["zoom"] used anywhere but as the input of the top-level curve
    int depth = 0;
    bool rootCoalesce = false;
};

struct Node {
    ExprType type;
    Expression::Fn fn;
    bool featureConstant = true;
    bool zoomConstant = true;
    bool isZoom = false;
};

Node parse(const Json& json, std::optional<ExprType> expected, Ctx& ctx);

[[noreturn]] void fail(const std::string& message) { throw ExpressionError(message); }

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

StyleValue expectKind(const StyleValue& v, Kind k) {
    if (v.kind() != k) {
        fail("Expected value to be of type " + kindName(k) + ", but found " + kindName(v.kind()) + " instead.");
    }
    return v;
}

Node literalNode(const StyleValue& v) {
    return {typeOfKind(v.kind()), [v](const EvalContext&) { return v; }};
}

Node combine(ExprType type, Expression::Fn fn, const std::vector<Node>& children) {
    Node n{type, std::move(fn)};
    for (const auto& c : children) {
        n.featureConstant = n.featureConstant && c.featureConstant;
        n.zoomConstant = n.zoomConstant && c.zoomConstant;
    }
    return n;
}

std::optional<StyleColor> toColor(const StyleValue& v) {
    if (v.kind() == Kind::color) return v.color();
    if (v.kind() == Kind::string) return StyleColor::parse(v.string());
    if (v.kind() == Kind::array) {
        const auto& a = v.array();
        if ((a.size() == 3 || a.size() == 4) &&
            std::all_of(a.begin(), a.end(), [](const StyleValue& x) { return x.kind() == Kind::number; })) {
            return StyleColor{a[0].number() / 255, a[1].number() / 255, a[2].number() / 255,
                              a.size() == 4 ? a[3].number() : 1.0};
        }
    }
    return std::nullopt;
}

// Brings a node of another type to the expected one: text to colour, or a run-time assertion.
Node coerce(Node n, std::optional<ExprType> expected) {
    if (!expected || *expected == ExprType::value || n.type == *expected) return n;
    const ExprType want = *expected;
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
    if (n.type == ExprType::value) {
        auto inner = n.fn;
        const Kind k = kindOfType(want);
        n.fn = [inner, k](const EvalContext& c) { return expectKind(inner(c), k); };
        n.type = want;
        return n;
    }
    fail("Expected " + typeName(want) + " but found " + typeName(n.type) + " instead.");
}

std::vector<Node> parseArgs(const Json& json, size_t from, std::optional<ExprType> expected, Ctx& ctx) {
    std::vector<Node> out;
    for (size_t i = from; i < json.size(); ++i) out.push_back(parse(json[i], expected, ctx));
    return out;
}

std::optional<StyleValue> property(const EvalContext& c, const std::string& key) {
    if (!c.feature) return std::nullopt;
    return c.feature->property(key);
}

Node getNode(const std::string& key) {
    Node n{ExprType::value, [key](const EvalContext& c) { return property(c, key).value_or(StyleValue()); }};
    n.featureConstant = false;
    return n;
}

double interpolationFactor(double base, double lower, double upper, double x) {
    const double d = upper - lower;
    if (d == 0) return 0;
    const double p = x - lower;
    if (base == 1) return p / d;
    return (std::pow(base, p) - 1) / (std::pow(base, d) - 1);
}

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

bool isZoomCurve(const Json& json) {
    if (!json.is_array() || json.size() < 3 || !json[0].is_string()) return false;
    const auto op = json[0].get<std::string>();
    const Json& input = op == "step" ? json[1] : (op == "interpolate" ? json[2] : Json());
    return input.is_array() && input.size() == 1 && input[0] == "zoom";
}

Node parseCurve(const Json& json, std::optional<ExprType> expected, Ctx& ctx, bool step) {
    const size_t inputAt = step ? 1 : 2;
    if (json.size() < inputAt + 2) fail("Expected at least 4 arguments, but found only " + std::to_string(json.size() - 1) + ".");
    double base = 1;
    if (!step) {
        const Json& how = json[1];
        if (!how.is_array() || how.empty() || !how[0].is_string()) fail("Expected an interpolation type expression.");
        const auto kind = how[0].get<std::string>();
        if (kind == "exponential") {
            if (how.size() < 2 || !how[1].is_number()) fail("Exponential interpolation requires a numeric base.");
            base = how[1].get<double>();
        } else if (kind == "cubic-bezier") {
            base = 1;  // drawn as linear: the curve's ease is not worth its cost on a base map
        } else if (kind != "linear") {
            fail("Unknown interpolation type " + kind);
        }
    }
    const bool zoomInput = isZoomCurve(json);
    Node input = zoomInput ? Node{ExprType::number, [](const EvalContext& c) { return StyleValue(c.zoom); }}
                           : parse(json[inputAt], ExprType::number, ctx);
    if (zoomInput) {
        input.zoomConstant = false;
        if (!(ctx.depth == 1 || (ctx.depth == 2 && ctx.rootCoalesce))) ++ctx.strayZoom;
    }
    std::vector<double> stops;
    std::vector<Node> outputs;
    size_t i = inputAt + 1;
    std::optional<ExprType> outType = expected;
    if (step) {
        outputs.push_back(parse(json[i++], outType, ctx));
        if (!outType || *outType == ExprType::value) outType = outputs.back().type;
        stops.push_back(-INFINITY);
    }
    if ((json.size() - i) % 2 != 0) fail("Expected an even number of arguments.");
    for (; i + 1 < json.size(); i += 2) {
        if (!json[i].is_number()) fail("Input/output pairs for \"" + std::string(step ? "step" : "interpolate") + "\" expressions must be defined using literal numeric values (not computed expressions) for the input values.");
        const double at = json[i].get<double>();
        if (!stops.empty() && at <= stops.back()) {
            fail("Input/output pairs for \"" + std::string(step ? "step" : "interpolate") + "\" expressions must be arranged with input values in strictly ascending order.");
        }
        stops.push_back(at);
        outputs.push_back(parse(json[i + 1], outType, ctx));
        if (!outType || *outType == ExprType::value) outType = outputs.back().type;
    }
    auto inputFn = input.fn;
    std::vector<Expression::Fn> outFns;
    for (auto& o : outputs) outFns.push_back(o.fn);
    std::vector<Node> all = outputs;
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

bool truthyBoolean(const StyleValue& v) { return expectKind(v, Kind::boolean).boolean(); }

Node parseComparison(const std::string& op, const Json& json, Ctx& ctx) {
    if (json.size() != 3 && json.size() != 4) fail("Expected two or three arguments.");
    Node a = parse(json[1], std::nullopt, ctx);
    Node b = parse(json[2], std::nullopt, ctx);
    const bool equality = op == "==" || op == "!=";
    auto comparable = [&](ExprType t) {
        return equality ? true : (t == ExprType::number || t == ExprType::string || t == ExprType::value);
    };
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
        fn = [fa, fb, op](const EvalContext& c) {
            const StyleValue x = fa(c), y = fb(c);
            if (x.kind() != y.kind() || (x.kind() != Kind::number && x.kind() != Kind::string)) {
                fail("Expected arguments for \"" + op + "\" to be (string, string) or (number, number), but found (" +
                     kindName(x.kind()) + ", " + kindName(y.kind()) + ") instead.");
            }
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

Node parseMath(const std::string& op, const Json& json, Ctx& ctx) {
    std::vector<Node> args = parseArgs(json, 1, ExprType::number, ctx);
    if (args.empty()) fail("Expected at least one argument.");
    std::vector<Expression::Fn> fns;
    for (auto& a : args) fns.push_back(a.fn);
    Expression::Fn fn = [fns, op](const EvalContext& c) -> StyleValue {
        std::vector<double> v;
        for (const auto& f : fns) v.push_back(expectKind(f(c), Kind::number).number());
        if (op == "-" && v.size() == 1) return -v[0];
        double r = v[0];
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

Node parseOperator(const std::string& op, const Json& json, std::optional<ExprType> expected, Ctx& ctx) {
    const size_t argc = json.size() - 1;
    if (op == "literal") {
        if (argc != 1) fail("'literal' expression requires exactly one argument, but found " + std::to_string(argc) + " instead.");
        return literalNode(StyleValue::fromJson(json[1]));
    }
    if (op == "zoom") {
        if (argc != 0) fail("Expected no arguments.");
        ++ctx.strayZoom;
        Node n{ExprType::number, [](const EvalContext& c) { return StyleValue(c.zoom); }};
        n.zoomConstant = false;
        n.isZoom = true;
        return n;
    }
    if (op == "get" || op == "has") {
        if (argc < 1 || !json[1].is_string()) {
            // A computed key.
            if (argc < 1) fail("Expected 1 argument.");
            Node key = parse(json[1], ExprType::string, ctx);
            auto kf = key.fn;
            const bool has = op == "has";
            Node n = combine(has ? ExprType::boolean : ExprType::value, [kf, has](const EvalContext& c) {
                auto v = property(c, kf(c).string());
                return has ? StyleValue(v.has_value()) : v.value_or(StyleValue());
            }, {key});
            n.featureConstant = false;
            return n;
        }
        const std::string key = json[1].get<std::string>();
        if (op == "get") return getNode(key);
        Node n{ExprType::boolean, [key](const EvalContext& c) { return StyleValue(property(c, key).has_value()); }};
        n.featureConstant = false;
        return n;
    }
    if (op == "geometry-type") {
        Node n{ExprType::string, [](const EvalContext& c) {
                   const int t = c.feature ? c.feature->geometryType() : 0;
                   return StyleValue(t == 1 ? "Point" : t == 2 ? "LineString" : t == 3 ? "Polygon" : "Unknown");
               }};
        n.featureConstant = false;
        return n;
    }
    if (op == "id") {
        Node n{ExprType::value, [](const EvalContext& c) {
                   return c.feature ? c.feature->id().value_or(StyleValue()) : StyleValue();
               }};
        n.featureConstant = false;
        return n;
    }
    if (op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=") return parseComparison(op, json, ctx);
    if (op == "all" || op == "any") {
        std::vector<Node> args = parseArgs(json, 1, ExprType::boolean, ctx);
        std::vector<Expression::Fn> fns;
        for (auto& a : args) fns.push_back(a.fn);
        const bool all = op == "all";
        return combine(ExprType::boolean, [fns, all](const EvalContext& c) {
            for (const auto& f : fns) {
                if (truthyBoolean(f(c)) != all) return StyleValue(!all);
            }
            return StyleValue(all);
        }, args);
    }
    if (op == "!") {
        if (argc != 1) fail("Expected 1 argument.");
        Node a = parse(json[1], ExprType::boolean, ctx);
        auto f = a.fn;
        return combine(ExprType::boolean, [f](const EvalContext& c) { return StyleValue(!truthyBoolean(f(c))); }, {a});
    }
    if (op == "case") {
        if (argc < 3 || argc % 2 == 0) fail("Expected an odd number of arguments.");
        std::vector<Node> all;
        std::vector<std::pair<Expression::Fn, Expression::Fn>> branches;
        std::optional<ExprType> outType = expected;
        for (size_t i = 1; i + 1 < json.size(); i += 2) {
            Node cond = parse(json[i], ExprType::boolean, ctx);
            Node out = parse(json[i + 1], outType, ctx);
            if (!outType || *outType == ExprType::value) outType = out.type;
            branches.emplace_back(cond.fn, out.fn);
            all.push_back(cond);
            all.push_back(out);
        }
        Node otherwise = parse(json.back(), outType, ctx);
        all.push_back(otherwise);
        auto of = otherwise.fn;
        return combine(outType.value_or(ExprType::value), [branches, of](const EvalContext& c) {
            for (const auto& [cond, out] : branches) {
                if (truthyBoolean(cond(c))) return out(c);
            }
            return of(c);
        }, all);
    }
    if (op == "match") {
        if (argc < 4 || argc % 2 != 0) fail("Expected an even number of arguments.");
        Node input = parse(json[1], std::nullopt, ctx);
        std::vector<Node> all{input};
        std::vector<std::pair<std::vector<StyleValue>, Expression::Fn>> branches;
        std::optional<ExprType> outType = expected;
        for (size_t i = 2; i + 1 < json.size(); i += 2) {
            std::vector<StyleValue> labels;
            const Json& l = json[i];
            if (l.is_array()) {
                if (l.empty()) fail("Expected at least one branch label.");
                for (const auto& x : l) labels.push_back(StyleValue::fromJson(x));
            } else {
                labels.push_back(StyleValue::fromJson(l));
            }
            for (const auto& x : labels) {
                if (x.kind() != Kind::number && x.kind() != Kind::string) fail("Branch labels must be numbers or strings.");
            }
            Node out = parse(json[i + 1], outType, ctx);
            if (!outType || *outType == ExprType::value) outType = out.type;
            branches.emplace_back(std::move(labels), out.fn);
            all.push_back(out);
        }
        Node otherwise = parse(json.back(), outType, ctx);
        all.push_back(otherwise);
        auto inf = input.fn, of = otherwise.fn;
        return combine(outType.value_or(ExprType::value), [inf, branches, of](const EvalContext& c) {
            const StyleValue v = inf(c);
            for (const auto& [labels, out] : branches) {
                for (const auto& l : labels) {
                    if (l == v) return out(c);
                }
            }
            return of(c);
        }, all);
    }
    if (op == "coalesce") {
        std::vector<Node> args = parseArgs(json, 1, expected, ctx);
        if (args.empty()) fail("Expected at least one argument.");
        std::vector<Expression::Fn> fns;
        ExprType type = ExprType::value;
        for (auto& a : args) {
            fns.push_back(a.fn);
            if (a.type != ExprType::null && a.type != ExprType::value) type = a.type;
        }
        return combine(expected.value_or(type), [fns](const EvalContext& c) {
            for (const auto& f : fns) {
                StyleValue v;
                try {
                    v = f(c);
                } catch (const ExpressionError&) {
                    continue;  // a failing choice counts as absent
                }
                if (!v.isNull()) return v;
            }
            return StyleValue();
        }, args);
    }
    if (op == "interpolate") return parseCurve(json, expected, ctx, false);
    if (op == "step") return parseCurve(json, expected, ctx, true);
    if (op == "to-string") {
        if (argc != 1) fail("Expected 1 argument.");
        Node a = parse(json[1], std::nullopt, ctx);
        auto f = a.fn;
        return combine(ExprType::string, [f](const EvalContext& c) { return StyleValue(f(c).toText()); }, {a});
    }
    if (op == "to-number") {
        std::vector<Node> args = parseArgs(json, 1, std::nullopt, ctx);
        std::vector<Expression::Fn> fns;
        for (auto& a : args) fns.push_back(a.fn);
        return combine(ExprType::number, [fns](const EvalContext& c) -> StyleValue {
            StyleValue last;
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
                        if (used == last.string().size()) return d;
                    } catch (...) {
                    }
                    break;
                default: break;
                }
            }
            fail("Could not convert " + last.toText() + " to number.");
        }, args);
    }
    if (op == "to-boolean") {
        if (argc != 1) fail("Expected 1 argument.");
        Node a = parse(json[1], std::nullopt, ctx);
        auto f = a.fn;
        return combine(ExprType::boolean, [f](const EvalContext& c) {
            const StyleValue v = f(c);
            switch (v.kind()) {
            case Kind::null: return StyleValue(false);
            case Kind::boolean: return v;
            case Kind::number: return StyleValue(v.number() != 0 && !std::isnan(v.number()));
            case Kind::string: return StyleValue(!v.string().empty());
            default: return StyleValue(true);
            }
        }, {a});
    }
    if (op == "to-color") {
        std::vector<Node> args = parseArgs(json, 1, std::nullopt, ctx);
        std::vector<Expression::Fn> fns;
        for (auto& a : args) fns.push_back(a.fn);
        return combine(ExprType::color, [fns](const EvalContext& c) -> StyleValue {
            StyleValue last;
            for (const auto& f : fns) {
                last = f(c);
                if (auto color = toColor(last)) return *color;
            }
            fail("Could not parse color from value '" + last.toText() + "'");
        }, args);
    }
    if (op == "number" || op == "string" || op == "boolean" || op == "object") {
        const ExprType t = op == "number" ? ExprType::number : op == "string" ? ExprType::string
                         : op == "boolean" ? ExprType::boolean : ExprType::object;
        std::vector<Node> args = parseArgs(json, 1, std::nullopt, ctx);
        if (args.empty()) fail("Expected at least one argument.");
        std::vector<Expression::Fn> fns;
        for (auto& a : args) fns.push_back(a.fn);
        const Kind k = kindOfType(t);
        return combine(t, [fns, k](const EvalContext& c) -> StyleValue {
            for (size_t i = 0; i < fns.size(); ++i) {
                const StyleValue v = fns[i](c);
                if (v.kind() == k) return v;
                if (i + 1 == fns.size()) expectKind(v, k);
            }
            return {};
        }, args);
    }
    if (op == "typeof") {
        if (argc != 1) fail("Expected 1 argument.");
        Node a = parse(json[1], std::nullopt, ctx);
        auto f = a.fn;
        return combine(ExprType::string, [f](const EvalContext& c) { return StyleValue(typeOfValue(f(c))); }, {a});
    }
    if (op == "concat" || op == "format") {
        std::vector<Node> args;
        for (size_t i = 1; i < json.size(); ++i) {
            // "format" interleaves texts with option objects; only the texts count here.
            if (op == "format" && json[i].is_object()) continue;
            args.push_back(parse(json[i], std::nullopt, ctx));
        }
        std::vector<Expression::Fn> fns;
        for (auto& a : args) fns.push_back(a.fn);
        return combine(ExprType::string, [fns](const EvalContext& c) {
            std::string out;
            for (const auto& f : fns) out += f(c).toText();
            return StyleValue(out);
        }, args);
    }
    if (op == "downcase" || op == "upcase") {
        if (argc != 1) fail("Expected 1 argument.");
        Node a = parse(json[1], ExprType::string, ctx);
        auto f = a.fn;
        const bool up = op == "upcase";
        return combine(ExprType::string, [f, up](const EvalContext& c) {
            const QString text = QString::fromStdString(f(c).string());
            return StyleValue((up ? text.toUpper() : text.toLower()).toStdString());
        }, {a});
    }
    if (op == "+" || op == "-" || op == "*" || op == "/" || op == "%" || op == "^" || op == "min" || op == "max") {
        return parseMath(op, json, ctx);
    }
    if (op == "rgb" || op == "rgba") {
        std::vector<Node> args = parseArgs(json, 1, ExprType::number, ctx);
        if (args.size() != (op == "rgb" ? 3u : 4u)) fail("Expected " + std::string(op == "rgb" ? "3" : "4") + " arguments.");
        std::vector<Expression::Fn> fns;
        for (auto& a : args) fns.push_back(a.fn);
        return combine(ExprType::color, [fns](const EvalContext& c) {
            double v[4] = {0, 0, 0, 1};
            for (size_t i = 0; i < fns.size(); ++i) v[i] = fns[i](c).number();
            return StyleValue(StyleColor{v[0] / 255, v[1] / 255, v[2] / 255, v[3]});
        }, args);
    }
    if (op == "in") {
        if (argc != 2) fail("Expected 2 arguments.");
        Node needle = parse(json[1], std::nullopt, ctx);
        Node hay = parse(json[2], std::nullopt, ctx);
        auto nf = needle.fn, hf = hay.fn;
        return combine(ExprType::boolean, [nf, hf](const EvalContext& c) {
            const StyleValue n = nf(c), h = hf(c);
            if (h.kind() == Kind::string) return StyleValue(h.string().find(n.toText()) != std::string::npos);
            if (h.kind() == Kind::array) {
                for (const auto& x : h.array()) {
                    if (x == n) return StyleValue(true);
                }
                return StyleValue(false);
            }
            fail("Expected second argument to be of type array or string.");
        }, {needle, hay});
    }
    if (op == "error") {
        if (argc != 1 || !json[1].is_string()) fail("Expected a single string argument.");
        const std::string message = json[1].get<std::string>();
        return Node{ExprType::value, [message](const EvalContext&) -> StyleValue { fail(message); }};
    }
    if (op == "image") {
        if (argc != 1) fail("Expected 1 argument.");
        return parse(json[1], ExprType::string, ctx);
    }
    fail("Unknown expression \"" + op + "\". If you wanted a literal array, use [\"literal\", [...]].");
}

Node parse(const Json& json, std::optional<ExprType> expected, Ctx& ctx) {
    if (json.is_array()) {
        if (json.empty()) fail("Expected an array with at least one element. If you wanted a literal array, use [\"literal\", []].");
        if (!json[0].is_string()) fail("Expression name must be a string, but found " + std::string(json[0].type_name()) + " instead. If you wanted a literal array, use [\"literal\", [...]].");
        ++ctx.depth;
        if (ctx.depth == 1 && json[0] == "coalesce") ctx.rootCoalesce = true;
        Node n = parseOperator(json[0].get<std::string>(), json, expected, ctx);
        --ctx.depth;
        return coerce(std::move(n), expected);
    }
    if (json.is_object()) fail("Bare objects invalid. Use [\"literal\", {...}] instead.");
    StyleValue v = StyleValue::fromJson(json);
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

// The older filter form, evaluated as it always was: comparisons of unlike types are false.
bool isExpressionFilter(const Json& f) {
    if (f.is_boolean()) return true;
    if (!f.is_array() || f.empty() || !f[0].is_string()) return false;
    const auto op = f[0].get<std::string>();
    if (op == "has") return f.size() >= 2 && f[1] != "$id" && f[1] != "$type";
    if (op == "in") return f.size() >= 3 && (!f[1].is_string() || f[2].is_array());
    if (op == "!in" || op == "!has" || op == "none") return false;
    if (op == "==" || op == "!=" || op == ">" || op == ">=" || op == "<" || op == "<=") {
        return f.size() != 3 || f[1].is_array() || f[2].is_array();
    }
    if (op == "any" || op == "all") {
        for (size_t i = 1; i < f.size(); ++i) {
            if (!isExpressionFilter(f[i]) && !f[i].is_boolean()) return false;
        }
        return true;
    }
    return true;
}

using Predicate = std::function<bool(const EvalContext&)>;

Predicate legacy(const Json& f) {
    if (!f.is_array() || f.empty() || !f[0].is_string()) fail("Invalid filter.");
    const auto op = f[0].get<std::string>();
    auto keyValue = [](const std::string& key) -> std::function<std::optional<StyleValue>(const EvalContext&)> {
        if (key == "$type") {
            return [](const EvalContext& c) -> std::optional<StyleValue> {
                const int t = c.feature ? c.feature->geometryType() : 0;
                return StyleValue(t == 1 ? "Point" : t == 2 ? "LineString" : t == 3 ? "Polygon" : "Unknown");
            };
        }
        if (key == "$id") return [](const EvalContext& c) { return c.feature ? c.feature->id() : std::nullopt; };
        return [key](const EvalContext& c) { return property(c, key); };
    };
    if (op == "all" || op == "any" || op == "none") {
        std::vector<Predicate> parts;
        for (size_t i = 1; i < f.size(); ++i) parts.push_back(legacy(f[i]));
        return [parts, op](const EvalContext& c) {
            for (const auto& p : parts) {
                const bool r = p(c);
                if (op == "all" && !r) return false;
                if (op == "any" && r) return true;
                if (op == "none" && r) return false;
            }
            return op != "any";
        };
    }
    if (f.size() < 2 || !f[1].is_string()) fail("Invalid filter.");
    auto get = keyValue(f[1].get<std::string>());
    if (op == "has" || op == "!has") {
        const bool want = op == "has";
        return [get, want](const EvalContext& c) { return get(c).has_value() == want; };
    }
    if (op == "in" || op == "!in") {
        std::vector<StyleValue> values;
        for (size_t i = 2; i < f.size(); ++i) values.push_back(StyleValue::fromJson(f[i]));
        const bool want = op == "in";
        return [get, values, want](const EvalContext& c) {
            const auto v = get(c);
            const bool found = v && std::find(values.begin(), values.end(), *v) != values.end();
            return found == want;
        };
    }
    if (f.size() != 3) fail("Invalid filter.");
    const StyleValue want = StyleValue::fromJson(f[2]);
    return [get, want, op](const EvalContext& c) {
        const auto v = get(c);
        if (op == "==") return v && *v == want;
        if (op == "!=") return !(v && *v == want);
        if (!v || v->kind() != want.kind()) return false;
        int cmp = 0;
        if (v->kind() == Kind::number) cmp = v->number() < want.number() ? -1 : (v->number() > want.number() ? 1 : 0);
        else if (v->kind() == Kind::string) cmp = v->string().compare(want.string());
        else return false;
        if (op == "<") return cmp < 0;
        if (op == "<=") return cmp <= 0;
        if (op == ">") return cmp > 0;
        if (op == ">=") return cmp >= 0;
        return false;
    };
}

// A legacy function object turned into the expression it stands for.
Json functionToExpression(const Json& fn, ExprType expected) {
    const bool interpolatable = expected == ExprType::number || expected == ExprType::color || expected == ExprType::array;
    const std::string type = fn.value("type", std::string(interpolatable ? "exponential" : "interval"));
    const bool hasProperty = fn.contains("property");
    Json input = hasProperty ? Json::array({"get", fn["property"]}) : Json::array({"zoom"});
    auto wrap = [](const Json& v) { return v.is_array() ? Json::array({"literal", v}) : v; };
    if (type == "identity") return input;
    if (!fn.contains("stops") || !fn["stops"].is_array() || fn["stops"].empty()) fail("Function has no stops.");
    const Json& stops = fn["stops"];
    for (const auto& s : stops) {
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
        Json e = Json::array({"interpolate", Json::array({"exponential", fn.value("base", 1.0)}),
                              hasProperty ? Json::array({"number", input}) : input});
        for (const auto& s : stops) {
            e.push_back(s[0]);
            e.push_back(wrap(s[1]));
        }
        if (stops.size() == 1) return wrap(stops[0][1]);
        return e;
    }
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
    Ctx ctx;
    Node n = parse(json, expected, ctx);
    // Zoom may only drive a curve at the top, or one that a top-level coalesce chooses from.
    if (ctx.strayZoom > 0) {
        fail("\"zoom\" expression may only be used as input to a top-level \"step\" or \"interpolate\" expression.");
    }
    return finish(std::move(n));
}

ExprPtr parseFilter(const Json& json) {
    if (json.is_null()) return finish(literalNode(StyleValue(true)));
    if (isExpressionFilter(json)) {
        Ctx ctx;
        Node n = parse(json, ExprType::boolean, ctx);
        return finish(std::move(n));
    }
    Predicate p = legacy(json);
    Node n{ExprType::boolean, [p](const EvalContext& c) { return StyleValue(p(c)); }};
    n.featureConstant = false;
    return finish(std::move(n));
}

ExprPtr parsePropertyValue(const Json& json, ExprType expected, bool tokens) {
    if (json.is_object()) return parseExpression(functionToExpression(json, expected), expected);
    if (json.is_array() && (json.empty() || !json[0].is_string())) {
        return finish(literalNode(StyleValue::fromJson(json)));  // a bare literal array, such as a dash list
    }
    if (tokens && json.is_string() && json.get<std::string>().find('{') != std::string::npos) {
        // "{name} ({ref})": each token becomes the property's text.
        const std::string text = json.get<std::string>();
        Json concat = Json::array({"concat"});
        size_t at = 0;
        while (at < text.size()) {
            const size_t open = text.find('{', at);
            const size_t close = open == std::string::npos ? std::string::npos : text.find('}', open);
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
