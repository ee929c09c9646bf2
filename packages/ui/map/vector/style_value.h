#pragma once

#include "foundation/core/json.h"

#include <QColor>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace ui::vt {

using foundation::Json;

// A style expression that cannot be read, or one that fails while it is evaluated.
class ExpressionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A colour with straight (not premultiplied) components in 0..1.
struct StyleColor {
    double r = 0, g = 0, b = 0, a = 1;
    bool operator==(const StyleColor&) const = default;
    QColor toQColor() const { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }
    // CSS colour text: names, #rgb, #rgba, #rrggbb, #rrggbbaa, rgb(), rgba(), hsl(), hsla(), with
    // comma or space syntax and an optional "/ alpha".
    static std::optional<StyleColor> parse(const std::string& text);
};

// A value of a style expression: null, boolean, number, string, colour, array or object.
class StyleValue {
public:
    using Array = std::vector<StyleValue>;
    enum class Kind { null, boolean, number, string, color, array, object };

    StyleValue() = default;
    StyleValue(bool b) : v_(b) {}
    StyleValue(double d) : v_(d) {}
    StyleValue(int i) : v_(double(i)) {}
    StyleValue(std::string s) : v_(std::move(s)) {}
    StyleValue(const char* s) : v_(std::string(s)) {}
    StyleValue(StyleColor c) : v_(c) {}
    StyleValue(Array a) : v_(std::make_shared<const Array>(std::move(a))) {}
    static StyleValue object(Json o) {
        StyleValue v;
        v.v_ = std::make_shared<const Json>(std::move(o));
        return v;
    }
    static StyleValue fromJson(const Json& j);

    Kind kind() const { return Kind(v_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    // Each accessor throws ExpressionError when the value is of another kind.
    bool boolean() const { return get<bool>(Kind::boolean); }
    double number() const { return get<double>(Kind::number); }
    const std::string& string() const { return get<std::string>(Kind::string); }
    const StyleColor& color() const { return get<StyleColor>(Kind::color); }
    const Array& array() const { return *get<std::shared_ptr<const Array>>(Kind::array); }
    const Json& objectJson() const { return *get<std::shared_ptr<const Json>>(Kind::object); }

    // Colours become premultiplied [r, g, b, a], as the style tests write them.
    Json toJson() const;
    // The text that to-string gives.
    std::string toText() const;
    bool operator==(const StyleValue& other) const;

private:
    template <class T>
    const T& get(Kind wanted) const {
        if (const T* v = std::get_if<T>(&v_)) return *v;
        wrongKind(wanted);
    }
    [[noreturn]] void wrongKind(Kind wanted) const;

    std::variant<std::monostate, bool, double, std::string, StyleColor, std::shared_ptr<const Array>,
                 std::shared_ptr<const Json>>
        v_;
};

// The name of the kind as error messages and typeof write it.
std::string kindName(StyleValue::Kind kind);
// typeof's text of a value, such as "array<number, 3>".
std::string typeOfValue(const StyleValue& value);

}  // namespace ui::vt
