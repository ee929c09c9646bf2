// A map style from the network: a document that does not read fails the load with
// FormatException; an expression that does not type-check fails with ExpressionError when it is
// read or evaluated. Nothing else may escape.
#include "foundation/core/errors.h"
#include "foundation/core/json.h"
#include "fuzz/fuzz_target.h"
#include "ui/map/vector/map_theme.h"
#include "ui/map/vector/style_expression.h"

#include <array>

namespace {

// A feature whose answers depend only on its variant, so that one expression meets missing values
// and values of several types.
class Feature : public ui::vt::FeatureView {
public:
    explicit Feature(int variant) : variant_(variant) {}
    std::optional<ui::vt::StyleValue> property(std::string_view key) const override {
        if (variant_ == 0) return std::nullopt;
        if (key == "name") return ui::vt::StyleValue("Main Street");
        if (key == "class") return ui::vt::StyleValue(variant_ == 1 ? "river" : "primary");
        if (key == "flag") return ui::vt::StyleValue(variant_ == 2);
        // Keys other than the three above get an array of mixed types from variant 3 and a number
        // from the rest: variant 2 gives 7.0, variant 4 gives 14.0.
        if (variant_ == 3) return ui::vt::StyleValue(ui::vt::StyleValue::Array{1.0, "x", true});
        return ui::vt::StyleValue(3.5 * variant_);
    }
    // Variants 0 to 4 give 0, 1, 2, 3 and 0 again.
    int geometryType() const override { return variant_ % 4; }
    std::optional<ui::vt::StyleValue> id() const override {
        return variant_ == 2 ? std::optional<ui::vt::StyleValue>(ui::vt::StyleValue(7.0)) : std::nullopt;
    }

private:
    int variant_;
};

// Tries four zooms with five features, 20 evaluations in all. The catch sits inside both loops, so
// an expression that fails for one pair is still tried with the others.
void evaluateEverywhere(const ui::vt::ExprPtr& e) {
    if (!e) return;
    static const std::array<Feature, 5> features = {Feature(0), Feature(1), Feature(2), Feature(3), Feature(4)};
    for (double zoom : {0.0, 7.5, 14.0, 24.0}) {
        for (const Feature& f : features) {
            try {
                (void)e->evaluate(ui::vt::EvalContext{zoom, &f});
            } catch (const ui::vt::ExpressionError&) {
            }
        }
    }
}

}  // namespace

VEPRA_FUZZ_TARGET(map_style) {
    using namespace ui::vt;
    foundation::Json json;
    try {
        json = foundation::decodeJson(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const foundation::FormatException&) {
        return 0;
    }
    // Only an object is read as a whole theme; the expression readers below get the document
    // whatever its JSON type.
    if (json.is_object()) {
        try {
            (void)MapTheme::read(json);
        } catch (const foundation::FormatException&) {
        }
    }
    // The reader is passed as a callable and runs inside the try, so an ExpressionError from
    // parsing ends this attempt alone and the next reader still runs.
    const auto attempt = [](auto&& read) {
        try {
            evaluateEverywhere(read());
        } catch (const ExpressionError&) {
        }
    };
    attempt([&] { return parseExpression(json); });
    attempt([&] { return parseFilter(json); });
    for (ExprType type :
         {ExprType::value, ExprType::boolean, ExprType::number, ExprType::string, ExprType::color, ExprType::array}) {
        attempt([&] { return parseExpression(json, type); });
        // The last argument is true only in the string round.
        attempt([&] { return parsePropertyValue(json, type, type == ExprType::string); });
    }
    return 0;
}
