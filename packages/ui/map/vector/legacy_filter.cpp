/*
 * Tells expressions apart from older-form filters by the shape of their JSON, and turns the older
 * form into a predicate over an evaluation context. The reader checks the shape once, while
 * building; the closures it returns hold their parts by value. A combination calls the reader
 * again for each member, and the other operators share one key lookup whose result may be empty.
 */
#include "ui/map/vector/legacy_filter.h"

#include "ui/map/vector/expression_parser.h"

#include <algorithm>

namespace ui::vt::legacy_filter {

using expr::fail;
using Kind = StyleValue::Kind;

bool isExpression(const Json& f) {
    if (f.is_boolean()) return true;
    if (!f.is_array() || f.empty() || !f[0].is_string()) return false;
    const auto op = f[0].get<std::string>();
    if (op == "has") return f.size() >= 2 && f[1] != "$id" && f[1] != "$type";
    // A string key followed by plain values is the older form: ["in", "class", "river"] gives
    // false here, and an array in third place gives true.
    if (op == "in") return f.size() >= 3 && (!f[1].is_string() || f[2].is_array());
    if (op == "!in" || op == "!has" || op == "none") return false;
    if (op == "==" || op == "!=" || op == ">" || op == ">=" || op == "<" || op == "<=") {
        // ["==", "class", "river"] is the older form; ["==", ["get", "class"], "river"] has an
        // array operand and is an expression.
        return f.size() != 3 || f[1].is_array() || f[2].is_array();
    }
    if (op == "any" || op == "all") {
        for (size_t i = 1; i < f.size(); ++i) {
            // A single older-form member makes the whole combination older, since both forms use
            // these two names.
            if (!isExpression(f[i]) && !f[i].is_boolean()) return false;
        }
        return true;
    }
    return true;
}

namespace {

using KeyValue = std::function<std::optional<StyleValue>(const EvalContext&)>;

// The key is matched once, here, so the returned lookup compares no key names when it runs.
KeyValue keyValue(const std::string& key) {
    if (key == "$type") {
        return [](const EvalContext& c) -> std::optional<StyleValue> { return StyleValue(expr::geometryTypeName(c)); };
    }
    if (key == "$id") return [](const EvalContext& c) { return c.feature ? c.feature->id() : std::nullopt; };
    return [key](const EvalContext& c) { return expr::property(c, key); };
}

Predicate combination(const std::string& op, const Json& f) {
    std::vector<Predicate> parts;
    for (size_t i = 1; i < f.size(); ++i) parts.push_back(read(f[i]));
    return [parts, op](const EvalContext& c) {
        for (const auto& p : parts) {
            const bool r = p(c);
            if (op == "all" && !r) return false;
            if (op == "any" && r) return true;
            if (op == "none" && r) return false;
        }
        // Reached when no member settled the result: with no members, "any" is false while "all"
        // and "none" are true.
        return op != "any";
    };
}

Predicate membership(const std::string& op, const Json& f, KeyValue get) {
    std::vector<StyleValue> values;
    for (size_t i = 2; i < f.size(); ++i) values.push_back(StyleValue::fromJson(f[i]));
    const bool want = op == "in";
    return [get, values, want](const EvalContext& c) {
        const auto v = get(c);
        // An empty lookup counts as not found, so "in" rejects it and "!in" accepts it.
        const bool found = v && std::find(values.begin(), values.end(), *v) != values.end();
        return found == want;
    };
}

Predicate comparison(const std::string& op, const Json& f, KeyValue get) {
    if (f.size() != 3) fail("Invalid filter.");
    const StyleValue want = StyleValue::fromJson(f[2]);
    return [get, want, op](const EvalContext& c) {
        const auto v = get(c);
        if (op == "==") return v && *v == want;
        // Negates the whole equality test, so a feature without the value passes "!=".
        if (op == "!=") return !(v && *v == want);
        if (!v || v->kind() != want.kind()) return false;
        int cmp = 0;
        // Numbers compare by value and strings by character codes: 9 is below 10, but "10" is
        // below "9".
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

}  // namespace

Predicate read(const Json& f) {
    if (!f.is_array() || f.empty() || !f[0].is_string()) fail("Invalid filter.");
    const auto op = f[0].get<std::string>();
    if (op == "all" || op == "any" || op == "none") return combination(op, f);
    if (f.size() < 2 || !f[1].is_string()) fail("Invalid filter.");
    KeyValue get = keyValue(f[1].get<std::string>());
    if (op == "has" || op == "!has") {
        const bool want = op == "has";
        return [get, want](const EvalContext& c) { return get(c).has_value() == want; };
    }
    if (op == "in" || op == "!in") return membership(op, f, std::move(get));
    return comparison(op, f, std::move(get));
}

}  // namespace ui::vt::legacy_filter
