/*
 * Implements the values that style expressions work on: reading them from JSON, writing them as
 * JSON or text, comparing them and naming their types. Colour text is parsed by StyleColor::parse,
 * which handles hex and names itself and hands the bracketed forms to functional. Unreadable
 * colour text gives an empty optional, whereas asking a value for the wrong kind throws through
 * wrongKind. Arrays are converted recursively, item by item.
 */
#include "ui/map/vector/style_value.h"

#include "foundation/core/number_text.h"

#include <QColor>
#include <QString>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace ui::vt {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// A component: "50%" as 0.5 of `full`, else the number itself.
std::optional<double> component(std::string t, double full) {
    // Needed before t.back(), which requires a non-empty string.
    if (t.empty()) return std::nullopt;
    bool percent = false;
    if (t.back() == '%') {
        percent = true;
        t.pop_back();
    }
    try {
        size_t used = 0;
        const double v = std::stod(t, &used);
        // stod stops at the first character it cannot use and also accepts "inf" and "nan", so
        // "12px" and non-finite numbers are turned away here. A lone "%" leaves an empty string,
        // which makes stod throw and ends in the catch.
        if (used != t.size() || !std::isfinite(v)) return std::nullopt;
        return percent ? v / 100.0 * full : v;
    } catch (...) {
        return std::nullopt;
    }
}

// One channel of the HSL conversion: it climbs from p to q over the first sixth of the turn, holds
// q up to a half, falls back to p by two thirds and stays there. The caller passes hue plus or
// minus a third, so t is at most a third outside 0..1 and one wrap is enough.
double hueToRgb(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

std::optional<StyleColor> functional(const std::string& name, const std::string& inner) {
    // Split on commas, blanks and one "/" before the alpha.
    std::vector<std::string> parts;
    std::string current;
    bool slash = false;
    // The added blank flushes the last component. Empty pieces are not stored, so ", " counts as
    // one separator.
    for (char c : inner + " ") {
        if (c == ',' || c == ' ' || c == '/') {
            if (!current.empty()) parts.push_back(current), current.clear();
            if (c == '/') {
                // The component before the slash has already been stored, so "1 2 3/0.5" has
                // exactly three parts at this point.
                if (slash || parts.size() != 3) return std::nullopt;
                slash = true;
            }
        } else {
            current += c;
        }
    }
    // The name does not forbid alpha: rgb with four parts is accepted, while rgba with three fails
    // the count below, as does a slash with nothing after it.
    const bool hasAlpha = name == "rgba" || name == "hsla" || slash || parts.size() == 4;
    if (parts.size() != (hasAlpha ? 4u : 3u)) return std::nullopt;
    std::optional<double> alpha = hasAlpha ? component(parts[3], 1.0) : 1.0;
    if (!alpha) return std::nullopt;
    StyleColor c;
    c.a = std::clamp(*alpha, 0.0, 1.0);
    if (name == "rgb" || name == "rgba") {
        double rgb[3];
        for (int i = 0; i < 3; ++i) {
            auto v = component(parts[i], 255.0);
            if (!v) return std::nullopt;
            // Percentages and plain numbers meet on the same scale: "50%" becomes 127.5 and then
            // 0.5, and 300 is clamped to 255 and gives 1.
            rgb[i] = std::clamp(*v, 0.0, 255.0) / 255.0;
        }
        c.r = rgb[0], c.g = rgb[1], c.b = rgb[2];
        return c;
    }
    if (name == "hsl" || name == "hsla") {
        std::string hueText = parts[0];
        // The length test keeps at least one character in front of the unit.
        if (hueText.size() > 3 && hueText.ends_with("deg")) hueText.resize(hueText.size() - 3);
        auto h = component(hueText, 360.0);
        auto s = component(parts[1], 1.0);
        auto l = component(parts[2], 1.0);
        // Saturation and lightness must carry a percent sign, so "hsl(120, 1, 0.5)" is refused.
        // back() is valid because stored parts are never empty.
        if (!h || !s || !l || parts[1].back() != '%' || parts[2].back() != '%') return std::nullopt;
        // fmod keeps the sign of its input, so a turn is added and the remainder taken again: -30
        // becomes 330, stored as about 0.917 of a turn.
        const double hue = std::fmod(std::fmod(*h, 360.0) + 360.0, 360.0) / 360.0;
        const double sat = std::clamp(*s, 0.0, 1.0), light = std::clamp(*l, 0.0, 1.0);
        // For hsl(120, 100%, 50%) q is 1 and p is 0, which gives red 0, green 1 and blue 0.
        const double q = light < 0.5 ? light * (1 + sat) : light + sat - light * sat;
        const double p = 2 * light - q;
        c.r = hueToRgb(p, q, hue + 1.0 / 3);
        c.g = hueToRgb(p, q, hue);
        c.b = hueToRgb(p, q, hue - 1.0 / 3);
        return c;
    }
    return std::nullopt;
}

std::string numberString(double d) {
    // Whole numbers below 1e21 in size are written with all their digits and no fraction or
    // exponent, so 3.0 gives "3".
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e21) {
        std::ostringstream out;
        out.precision(0);
        out << std::fixed << d;
        return out.str();
    }
    QString text = foundation::numberText(d);
    return text.toStdString();
}

}  // namespace

void StyleValue::wrongKind(Kind wanted) const {
    throw ExpressionError("Expected value to be of type " + kindName(wanted) + ", but found " + kindName(kind()) +
                          " instead.");
}

std::optional<StyleColor> StyleColor::parse(const std::string& raw) {
    std::string text = lower(raw);
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty()) return std::nullopt;
    if (text == "transparent") return StyleColor{0, 0, 0, 0};
    if (text[0] == '#') {
        const std::string hex = text.substr(1);
        // With only hex digits left, the stoi calls below cannot throw.
        if (!std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit((unsigned char)c); }))
            return std::nullopt;
        auto digit = [&](size_t i) { return std::stoi(hex.substr(i, 1), nullptr, 16); };
        auto pair = [&](size_t i) { return std::stoi(hex.substr(i, 2), nullptr, 16); };
        StyleColor c;
        if (hex.size() == 3 || hex.size() == 4) {
            // Multiplying by 17 doubles the digit: "8" becomes 136, the same as "88" in the long
            // form.
            c.r = digit(0) * 17 / 255.0, c.g = digit(1) * 17 / 255.0, c.b = digit(2) * 17 / 255.0;
            if (hex.size() == 4) c.a = digit(3) * 17 / 255.0;
            return c;
        }
        if (hex.size() == 6 || hex.size() == 8) {
            c.r = pair(0) / 255.0, c.g = pair(2) / 255.0, c.b = pair(4) / 255.0;
            if (hex.size() == 8) c.a = pair(6) / 255.0;
            return c;
        }
        return std::nullopt;
    }
    const size_t open = text.find('(');
    if (open != std::string::npos) {
        if (text.back() != ')') return std::nullopt;
        // The closing bracket checked above keeps this length from going below zero: "rgb(1,2,3)"
        // has its bracket at 3 and size 10, so five characters, "1,2,3", are passed on.
        return functional(text.substr(0, open), text.substr(open + 1, text.size() - open - 2));
    }
    // CSS colour names.
    if (!QColor::isValidColorName(QString::fromStdString(text))) return std::nullopt;
    const QColor named = QColor::fromString(QString::fromStdString(text));
    return StyleColor{named.redF(), named.greenF(), named.blueF(), named.alphaF()};
}

StyleValue StyleValue::fromJson(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null: return {};
        case Json::value_t::boolean: return StyleValue(j.get<bool>());
        // All JSON numbers become doubles, so integers beyond 2^53 may lose their last digits.
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return StyleValue(j.get<double>());
        case Json::value_t::string: return StyleValue(j.get<std::string>());
        case Json::value_t::array: {
            Array items;
            items.reserve(j.size());
            for (const auto& item : j) items.push_back(fromJson(item));
            return StyleValue(std::move(items));
        }
        default: return object(j);
    }
}

Json StyleValue::toJson() const {
    switch (kind()) {
        case Kind::null: return nullptr;
        case Kind::boolean: return boolean();
        case Kind::number: {
            // Whole numbers print without a fraction, as style texts write them.
            const double d = number();
            // The limit lies just under 2^53, where each whole double converts exactly to int64.
            // Left as a double, 3 would be dumped as "3.0", which would also show in toText of
            // arrays.
            if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) return static_cast<std::int64_t>(d);
            return d;
        }
        case Kind::string: return string();
        case Kind::color: {
            const auto& c = color();
            return Json::array({c.r * c.a, c.g * c.a, c.b * c.a, c.a});
        }
        case Kind::array: {
            Json out = Json::array();
            for (const auto& v : array()) out.push_back(v.toJson());
            return out;
        }
        case Kind::object: return objectJson();
    }
    return nullptr;
}

std::string StyleValue::toText() const {
    switch (kind()) {
        case Kind::null: return "";
        case Kind::boolean: return boolean() ? "true" : "false";
        case Kind::number: return numberString(number());
        case Kind::string: return string();
        case Kind::color: {
            const auto& c = color();
            // Channels here are straight, unlike in toJson: half-transparent red gives
            // "rgba(255,0,0,0.5)", not a red of 128.
            auto channel = [](double v) { return numberString(std::round(v * 255)); };
            return "rgba(" + channel(c.r) + "," + channel(c.g) + "," + channel(c.b) + "," + numberString(c.a) + ")";
        }
        case Kind::array:
        case Kind::object: {
            // Going through toJson means that a colour inside an array is written as its
            // premultiplied list, not as rgba text.
            Json j = toJson();
            return j.dump();
        }
    }
    return "";
}

bool StyleValue::operator==(const StyleValue& other) const {
    // Nothing is converted for a comparison: 1 differs from "1" and from true. Matching kinds also
    // keep the accessors below from throwing.
    if (kind() != other.kind()) return false;
    switch (kind()) {
        case Kind::null: return true;
        case Kind::boolean: return boolean() == other.boolean();
        case Kind::number: return number() == other.number();
        case Kind::string: return string() == other.string();
        case Kind::color: return color() == other.color();
        case Kind::array: return array() == other.array();
        case Kind::object: return objectJson() == other.objectJson();
    }
    return false;
}

std::string kindName(StyleValue::Kind kind) {
    switch (kind) {
        case StyleValue::Kind::null: return "null";
        case StyleValue::Kind::boolean: return "boolean";
        case StyleValue::Kind::number: return "number";
        case StyleValue::Kind::string: return "string";
        case StyleValue::Kind::color: return "color";
        case StyleValue::Kind::array: return "array";
        case StyleValue::Kind::object: return "object";
    }
    return "value";
}

std::string typeOfValue(const StyleValue& value) {
    if (value.kind() != StyleValue::Kind::array) return kindName(value.kind());
    const auto& items = value.array();
    std::optional<StyleValue::Kind> common;
    bool mixed = false;
    for (const auto& item : items) {
        if (!common) common = item.kind();
        else if (*common != item.kind()) mixed = true;
    }
    // An empty array gives "array<value, 0>" and a mix such as [1, "a"] gives "array<value, 2>".
    // Only the outer level is described, so nested lists count as "array".
    const std::string inner = (!common || mixed) ? "value" : kindName(*common);
    return "array<" + inner + ", " + std::to_string(items.size()) + ">";
}

}  // namespace ui::vt
