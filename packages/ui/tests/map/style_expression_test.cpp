/*
 * Checks the parsing and evaluation of map style expressions, filters and older property values.
 * An expression is parsed from JSON into a tree, then evaluated against a zoom and a feature. The
 * corpus test runs each test.json through runCase, which compares the static facts first and the
 * outputs after; the other tests use small tables and feature classes of their own. Failures
 * surface as ExpressionError, both when an expression is read and when it is evaluated, and
 * several tests check which of the two happens.
 */
#include "ui/map/vector/style_expression.h"

#include "foundation/core/json.h"
#include "testing/corpus.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using foundation::Json;
using namespace ui::vt;

namespace {

// Shows a corpus case's feature through the interface that expressions read. It keeps a reference
// to the JSON, so the test document must outlive it.
class JsonFeature : public FeatureView {
public:
    explicit JsonFeature(const Json& f) : f_(f) {}
    std::optional<StyleValue> property(std::string_view key) const override {
        // A case may have no properties, or null in their place. Both are answered like a missing
        // property, not as an error.
        if (!f_.contains("properties") || !f_["properties"].is_object()) return std::nullopt;
        auto it = f_["properties"].find(std::string(key));
        if (it == f_["properties"].end()) return std::nullopt;
        return StyleValue::fromJson(*it);
    }
    int geometryType() const override {
        if (!f_.contains("geometry")) return 0;
        const std::string t = f_["geometry"].value("type", "");
        // The codes are 1 for points, 2 for lines and 3 for polygons. Another type, such as
        // MultiPoint, answers 0, the same as no geometry.
        return t == "Point" ? 1 : t == "LineString" ? 2 : t == "Polygon" ? 3 : 0;
    }

private:
    const Json& f_;
};

// Numbers agree to 6 significant figures (within one unit of the sixth), as the cases were written.
bool same(const Json& a, const Json& b) {
    if (a.is_number() && b.is_number()) {
        const double x = a.get<double>(), y = b.get<double>();
        // Equal values leave early, which also keeps two zeros away from log10 below.
        if (x == y) return true;
        const double scale = std::max(std::fabs(x), std::fabs(y));
        // The tolerance is one unit of the sixth significant digit of the larger value. For
        // 123.4567 and 123.457, log10 rounds down to 2, so it is 10^(2 - 5) = 0.001, and the
        // difference of 0.0003 passes.
        return std::fabs(x - y) <= std::pow(10.0, std::floor(std::log10(scale)) - 5);
    }
    // Arrays are compared item by item, so the tolerance also reaches numbers in nested arrays.
    // Values that are neither both numbers nor both arrays must be exactly equal.
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (!same(a[i], b[i])) return false;
        }
        return true;
    }
    return a == b;
}

// The expected type is handed to the parser, which can then check or convert against it. No spec,
// or a type not listed here, such as an array, leaves the expression unconstrained.
std::optional<ExprType> specType(const Json& test) {
    if (!test.contains("propertySpec")) return std::nullopt;
    const std::string t = test["propertySpec"].value("type", "");
    if (t == "color") return ExprType::color;
    if (t == "number") return ExprType::number;
    if (t == "string") return ExprType::string;
    if (t == "boolean") return ExprType::boolean;
    return std::nullopt;
}

// Runs one case; empty when it passes, else why not.
std::string runCase(const Json& test) {
    const Json& expected = test["expected"];
    const bool compileError = expected["compiled"]["result"] == "error";
    ExprPtr expr;
    try {
        expr = parseExpression(test["expression"], specType(test));
    } catch (const ExpressionError& e) {
        // A parse error is a pass when the case expects one. The reverse, parsing what should have
        // been refused, is caught right after this block.
        return compileError ? "" : std::string("compile error: ") + e.what();
    }
    if (compileError) return "compiled, but an error was expected";
    if (expected["compiled"].contains("type")) {
        // The static type; an array's item type and length are not tracked.
        const std::string want = expected["compiled"]["type"].get<std::string>();
        const std::string got = typeName(expr->type());
        // The wanted type is cut at the angle bracket, so "array<number, 2>" is compared as
        // "array". A name without one stays whole, because substr then takes everything.
        if (got != want.substr(0, want.find('<'))) return "compiled type " + got + ", want " + want;
    }
    // Compared just when the case states it; a case that says nothing about constancy is not held
    // to either answer.
    if (expected["compiled"].contains("isFeatureConstant") &&
        expected["compiled"]["isFeatureConstant"].get<bool>() != expr->isFeatureConstant()) {
        return "isFeatureConstant differs";
    }
    if (expected["compiled"].contains("isZoomConstant") &&
        expected["compiled"]["isZoomConstant"].get<bool>() != expr->isZoomConstant()) {
        return "isZoomConstant differs";
    }
    const Json& inputs = test["inputs"];
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Json& globals = inputs[i][0];
        const JsonFeature feature(inputs[i][1]);
        // A case without a zoom is evaluated at 0. The context points to the feature of this
        // round, which lives until the round ends.
        EvalContext context{globals.value("zoom", 0.0), &feature};
        const Json& want = expected["outputs"][i];
        const bool wantError = want.is_object() && want.contains("error");
        try {
            const Json got = expr->evaluate(context).toJson();
            if (wantError) return "input " + std::to_string(i) + ": expected an error, got " + got.dump();
            if (!same(got, want)) return "input " + std::to_string(i) + ": got " + got.dump() + ", want " + want.dump();
        } catch (const ExpressionError& e) {
            // An expected error counts as a pass for this input alone; the loop goes on to the
            // next one.
            if (!wantError) return "input " + std::to_string(i) + ": error " + e.what();
        }
    }
    return "";
}

// Parses with no expected type. Without a feature this suits just those expressions that read no
// property.
StyleValue eval(const char* json, double zoom = 0, const FeatureView* f = nullptr) {
    return parseExpression(Json::parse(json))->evaluate({zoom, f});
}

}  // namespace

// Every expression case of the style test suite that this renderer's operators cover.
TEST(StyleExpression, CorpusExpressionCases) {
    VEPRA_SKIP_WITHOUT_CORPUS();
    int passed = 0, total = 0;
    std::vector<std::string> failures;
    // The corpus keeps each expression case as a test.json file of its own.
    QDirIterator it(QStringLiteral(VEPRA_CORPUS_DIR), {QStringLiteral("test.json")}, QDir::Files,
                    QDirIterator::Subdirectories);
    // The cases are run to the end even when some fail, and the reasons are collected, so one run
    // shows all the failures together.
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const Json test = foundation::decodeJson(f.readAll());
        ++total;
        const std::string why = runCase(test);
        if (why.empty()) ++passed;
        else failures.push_back(path.section('/', -3, -2).toStdString() + ": " + why);
    }
    std::cout << "style expression cases: " << passed << " of " << total << " pass\n";
    for (const auto& f : failures) std::cout << "  " << f << "\n";
    // Guards against a corpus that is incomplete or not found under its directory, where an empty
    // list of failures would prove nothing. It has to be changed together with the corpus.
    EXPECT_EQ(total, 35);
    EXPECT_TRUE(failures.empty());
}

TEST(StyleExpression, LegacyFiltersCompareOnlyLikeTypes) {
    // A fixed feature with a text, a number and a geometry type of 2, which the "$type" filters
    // must see as "LineString". It has no name, so "!has" on that key holds.
    class Road : public FeatureView {
    public:
        std::optional<StyleValue> property(std::string_view key) const override {
            if (key == "class") return StyleValue("primary");
            if (key == "rank") return StyleValue(3.0);
            return std::nullopt;
        }
        int geometryType() const override { return 2; }
    } road;
    // Both filter forms go through parseFilter: the older one names a property directly, as in
    // "class", and the newer one reads it with "get". Comparing the number 3 with the text "4"
    // gives false and no error.
    struct Case {
        const char* filter;
        bool result;
    } cases[] = {
        {R"(["==", "class", "primary"])", true},
        {R"(["!=", "class", "primary"])", false},
        {R"(["in", "class", "motorway", "primary"])", true},
        {R"(["!in", "class", "motorway", "primary"])", false},
        {R"(["has", "rank"])", true},
        {R"(["!has", "name"])", true},
        {R"(["<", "rank", 4])", true},
        {R"(["<", "rank", "4"])", false},
        {R"(["==", "$type", "LineString"])", true},
        {R"(["all", ["==", "$type", "LineString"], ["in", "class", "path"]])", false},
        {R"(["any", ["==", "class", "x"], [">=", "rank", 3]])", true},
        {R"(["none", ["==", "class", "x"]])", true},
        {R"(["==", ["get", "class"], "primary"])", true},
        {R"(["match", ["get", "class"], ["primary", "secondary"], true, false])", true},
        {R"(["all", ["<=", ["zoom"], 10], ["has", "rank"]])", true},
    };
    for (const auto& c : cases) {
        const ExprPtr f = parseFilter(Json::parse(c.filter));
        // The zoom of 5 is what makes the condition on zoom at most 10 true.
        EXPECT_EQ(f->evaluate({5, &road}).boolean(), c.result) << c.filter;
    }
}

// A comparison that cannot compare fails its filter; where that failure leaves the feature out as
// false would, it answers false without throwing, and everywhere else it still fails the filter.
TEST(StyleExpression, FailedComparisonsLeaveTheFeatureOutWhereverTheyStand) {
    // A feature with one optional property. Without a value, "get" finds nothing and a comparison
    // with a number cannot be made.
    class X : public FeatureView {
    public:
        explicit X(std::optional<StyleValue> x) : x_(std::move(x)) {}
        std::optional<StyleValue> property(std::string_view key) const override {
            return key == "x" ? x_ : std::nullopt;
        }
        int geometryType() const override { return 2; }

    private:
        std::optional<StyleValue> x_;
    };
    // The feature is kept, is answered false, or the evaluation throws.
    enum Outcome { in, out, error };
    struct Case {
        const char* filter;
        // A failed comparison may become false at the top or under nothing but "all", where false
        // leaves the feature out anyway. Under "!" a false would turn to true and let the feature
        // in, and under "any" or "case" it could likewise change the answer, so there the error
        // must remain.
        Outcome missing;  // without x
        Outcome five;     // x = 5
    } cases[] = {
        {R"(["<=", ["get", "x"], 6])", out, in},
        {R"(["all", ["<=", ["get", "x"], 6]])", out, in},
        {R"(["all", true, [">", ["get", "x"], 6]])", out, out},
        {R"(["all", ["all", ["<", ["get", "x"], 6], true]])", out, in},
        {R"(["any", ["<=", ["get", "x"], 6], true])", error, in},
        {R"(["any", ["all", ["<=", ["get", "x"], 6]], true])", error, in},
        {R"(["!", ["<=", ["get", "x"], 6]])", error, out},
        {R"(["all", ["!", ["<=", ["get", "x"], 6]]])", error, out},
        {R"(["case", ["<=", ["get", "x"], 6], true, false])", error, in},
    };
    for (const auto& c : cases) {
        const ExprPtr f = parseFilter(Json::parse(c.filter));
        for (const auto& [x, expected] : {std::pair{std::optional<StyleValue>(), c.missing},
                                          std::pair{std::optional<StyleValue>(StyleValue(5.0)), c.five}}) {
            const X feature(x);
            // Starts as an error and is overwritten just when evaluate returns, which is why the
            // handler below can be empty.
            Outcome got = error;
            try {
                got = f->evaluate({14, &feature}).boolean() ? in : out;
            } catch (const ExpressionError&) {
            }
            // Both an error and false leave the feature out; only the cases that did not fail
            // before may answer false now.
            EXPECT_EQ(got == in, expected == in) << c.filter;
            // Where an error is expected, false is not good enough, though both leave the feature
            // out.
            if (expected == error) {
                EXPECT_EQ(got, error) << c.filter;
            }
        }
    }
    // Outside a filter the comparison still fails.
    const X none(std::nullopt);
    EXPECT_THROW(parseExpression(Json::parse(R"(["<=", ["get", "x"], 6])"))->evaluate({14, &none}), ExpressionError);
}

TEST(StyleExpression, ZoomFunctionsAndTokensOfOlderStyles) {
    // Stops clamp outside their range, so zoom 9 gives 1 and zoom 13 gives 5. Between them base 2
    // bends the curve: at zoom 11 the share is (2^1 - 1) / (2^2 - 1) = 1/3, and 1 + 4 * 1/3 is
    // about 2.33.
    const ExprPtr width =
        parsePropertyValue(Json::parse(R"({"base": 2, "stops": [[10, 1], [12, 5]]})"), ExprType::number);
    EXPECT_DOUBLE_EQ(width->evaluate({9, nullptr}).number(), 1);
    EXPECT_NEAR(width->evaluate({11, nullptr}).number(), 1 + 4 * (1.0 / 3), 1e-9);
    EXPECT_DOUBLE_EQ(width->evaluate({13, nullptr}).number(), 5);
    const ExprPtr colour = parsePropertyValue(Json::parse(R"({"stops": [[5, "#000"], [7, "#fff"]]})"), ExprType::color);
    // No base is given, so the steps are linear: halfway from black to white each channel is 0.5.
    EXPECT_NEAR(colour->evaluate({6, nullptr}).color().r, 0.5, 1e-9);
    const ExprPtr dashes = parsePropertyValue(Json::parse(R"({"stops": [[5, [2, 2]], [7, [1, 1]]]})"), ExprType::array);
    // Arrays are interpolated item by item, here from 2 to 1 at the halfway zoom.
    EXPECT_EQ(dashes->evaluate({6, nullptr}).toJson(), Json::parse("[1.5, 1.5]"));
    // An array that begins with a number is taken as a plain value. Given to parseExpression, an
    // array like this is an error, as a later test shows.
    const ExprPtr literal = parsePropertyValue(Json::parse("[3, 1]"), ExprType::array);
    EXPECT_EQ(literal->evaluate({}).toJson(), Json::parse("[3, 1]"));

    class Named : public FeatureView {
    public:
        std::optional<StyleValue> property(std::string_view key) const override {
            if (key == "name:latin") return StyleValue("Roma");
            if (key == "ref") return StyleValue(7.0);
            return std::nullopt;
        }
        int geometryType() const override { return 1; }
    } named;
    // With the last argument set, names in braces are replaced by the feature's properties. The
    // number 7.0 is written as "7", and a missing property becomes empty text, which leaves the
    // trailing space in the result.
    const ExprPtr text = parsePropertyValue(Json("{name:latin} ({ref}) {missing}"), ExprType::string, true);
    EXPECT_EQ(text->evaluate({0, &named}).string(), "Roma (7) ");
    // The feature has no "name:en", so coalesce goes on to the next argument.
    EXPECT_EQ(eval(R"(["coalesce", ["get", "name:en"], ["get", "name:latin"]])", 0, &named).string(), "Roma");
}

TEST(StyleExpression, ColoursInEveryCssForm) {
    struct Case {
        const char* text;
        // Channels run from 0 to 1 in all notations. In eight-digit hex the last pair is the
        // alpha: 80 is 128, so it becomes 128 / 255.
        StyleColor colour;
    } cases[] = {
        {"#f00", {1, 0, 0, 1}},
        {"#ff000080", {1, 0, 0, 128 / 255.0}},
        {"rgba(0, 0, 255, 0.5)", {0, 0, 1, 0.5}},
        {"rgb(0% 100% 0%)", {0, 1, 0, 1}},
        {"hsl(120, 100%, 50%)", {0, 1, 0, 1}},
        {"hsla(0, 100%, 50%, 0.25)", {1, 0, 0, 0.25}},
        {"white", {1, 1, 1, 1}},
        {"transparent", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto parsed = StyleColor::parse(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_NEAR(parsed->r, c.colour.r, 1e-6) << c.text;
        EXPECT_NEAR(parsed->g, c.colour.g, 1e-6) << c.text;
        EXPECT_NEAR(parsed->b, c.colour.b, 1e-6) << c.text;
        EXPECT_NEAR(parsed->a, c.colour.a, 1e-6) << c.text;
    }
    // These fail for different reasons, among them too few digits, a missing channel, hsl without
    // percent signs, an unknown name and letters that are not hex. A bad colour is reported by an
    // empty result, not by an exception.
    for (const char* bad : {"", "#12", "rgb(1,2)", "hsl(1, 2, 3)", "nocolour", "#gggggg"}) {
        EXPECT_FALSE(StyleColor::parse(bad)) << bad;
    }
}

TEST(StyleExpression, UnknownOperatorsAndBadShapesAreReadErrors) {
    // Each must fail while being read, before anything is evaluated. Among the shapes are an
    // operator that is not text, a bare object, a "case" without its results, and stops that run
    // backwards from 5 to 3.
    for (const char* bad : {R"(["frobnicate", 1])", R"([])", R"([1, 2])", R"({"a": 1})", R"(["case", true])",
                            R"(["interpolate", ["linear"], ["zoom"], 5, 1, 3, 2])", R"(["literal"])"}) {
        EXPECT_THROW(parseExpression(Json::parse(bad)), ExpressionError) << bad;
    }
}

// Expressions whose values turn out of another kind than their operator needs fail as expression
// errors, which cost a layer one value, never the process.
TEST(StyleExpression, ValuesOfTheWrongKindFailAsExpressionErrors) {
    class X : public FeatureView {
    public:
        explicit X(std::optional<StyleValue> x) : x_(std::move(x)) {}
        std::optional<StyleValue> property(std::string_view key) const override {
            return key == "x" ? x_ : std::nullopt;
        }
        int geometryType() const override { return 1; }

    private:
        std::optional<StyleValue> x_;
    };
    // Wrapping "get" in "coalesce" hides the kind of the value from the parser, so a mismatch can
    // first show when x is read. With 255 the red channel becomes 1.0, and with x missing the sum
    // falls back to 1 + 2 = 3.
    struct Case {
        const char* expression;
        std::optional<StyleValue> x;
        std::optional<std::string> result;  // the value as JSON, or none for an error
    } cases[] = {
        {R"(["rgb", ["coalesce", ["get", "x"]], 0, 0])", std::nullopt, std::nullopt},
        {R"(["rgb", ["coalesce", ["get", "x"]], 0, 0])", StyleValue("red"), std::nullopt},
        {R"(["rgb", ["coalesce", ["get", "x"]], 0, 0])", StyleValue(255.0), "[1.0,0.0,0.0,1.0]"},
        {R"(["rgba", 1, 2, ["coalesce", ["get", "x"], 3], ["coalesce", ["get", "x"]]])", StyleValue(true),
         std::nullopt},
        {R"(["+", 1, ["coalesce", ["get", "x"], 2]])", std::nullopt, "3"},
        {R"(["upcase", ["coalesce", ["get", "x"]]])", StyleValue(4.0), std::nullopt},
        {R"(["get", ["coalesce", ["get", "x"]]])", std::nullopt, std::nullopt},
        {R"(["coalesce", ["get", "x"]])", std::nullopt, "null"},  // no type expected: null is a value
    };
    for (const auto& c : cases) {
        const X feature(c.x);
        std::optional<std::string> got;
        try {
            // Reading and evaluating share one try, so a case without a result passes whichever of
            // the two throws.
            got = parseExpression(Json::parse(c.expression))->evaluate({0, &feature}).toJson().dump();
        } catch (const ExpressionError&) {
        }
        EXPECT_EQ(got, c.result) << c.expression;
    }
    // The accessors do not convert: asking a value for another kind than it holds throws.
    const StyleValue text("a");
    EXPECT_THROW(text.number(), ExpressionError);
    EXPECT_THROW(StyleValue().string(), ExpressionError);
    EXPECT_THROW(StyleValue(1.0).array(), ExpressionError);
    // The static type is the common one of the arguments: a property's kind is unknown, which
    // gives value, while two numbers give number. An expected type passed to the parser settles it
    // as number even with the property inside.
    EXPECT_EQ(parseExpression(Json::parse(R"(["coalesce", ["get", "x"], 0])"))->type(), ExprType::value);
    EXPECT_EQ(parseExpression(Json::parse(R"(["coalesce", 1, 0])"))->type(), ExprType::number);
    EXPECT_EQ(parseExpression(Json::parse(R"(["coalesce", ["get", "x"], 0])"), ExprType::number)->type(),
              ExprType::number);
}
