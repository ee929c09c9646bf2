#pragma once

#include "ui/map/vector/style_expression.h"

#include <QStringList>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui::vt {

enum class LayerKind { background, fill, line, symbol };

// One drawable layer of a style, its values already read into expressions. A value that could
// not be read is null: the renderer then uses that property's default.
struct ThemeLayer {
    std::string id;
    LayerKind kind = LayerKind::fill;
    std::string source;
    std::string sourceLayer;
    double minZoom = 0;
    double maxZoom = 24;
    ExprPtr filter;

    ExprPtr color;           // background-color, fill-color, line-color, text-color
    ExprPtr opacity;         // background-opacity, fill-opacity, line-opacity, text-opacity
    ExprPtr outlineColor;    // fill-outline-color
    ExprPtr pattern;         // fill-pattern, background-pattern: a sprite's name
    bool extrusion = false;  // a fill-extrusion layer, drawn as a flat fill

    ExprPtr width;      // line-width
    ExprPtr gapWidth;   // line-gap-width: a casing drawn on both sides of the gap
    ExprPtr dashArray;  // line-dasharray, in line widths
    ExprPtr cap;        // line-cap: butt, round, square
    ExprPtr join;       // line-join: miter, round, bevel

    ExprPtr placement;  // symbol-placement: point, line, line-center
    ExprPtr spacing;    // symbol-spacing, px between labels along a line
    ExprPtr textField;
    ExprPtr textSize;
    ExprPtr textHaloColor;
    ExprPtr textHaloWidth;
    ExprPtr textTransform;
    ExprPtr textMaxWidth;
    ExprPtr textAnchor;  // center, top, bottom, left, right and the corners
    ExprPtr textOffset;  // [x, y] in ems
    ExprPtr textLetterSpacing;
    ExprPtr iconImage;
    ExprPtr iconSize;
    ExprPtr iconRotate;
    bool textBold = false;
    bool textItalic = false;
    bool textAllowOverlap = false;
    bool iconAllowOverlap = false;
    bool textOptional = false;
};

// A style document read for drawing: its layers in order, the ones it cannot draw left out.
class MapTheme {
public:
    // Throws FormatException when the document has no list of layers or a layer is not an object
    // with a text id and type. A layer whose filter cannot be read, or that has nothing to draw,
    // is left out; any other value this renderer cannot read falls back to its default.
    static std::shared_ptr<const MapTheme> read(const Json& style);
    // The same from the document's UTF-8 text; throws FormatException for any bytes it refuses.
    static std::shared_ptr<const MapTheme> readText(std::string_view text);

    const std::vector<ThemeLayer>& layers() const { return layers_; }
    // Layers left out: of a kind the renderer does not draw (raster, hillshade...), or unreadable.
    const QStringList& skipped() const { return skipped_; }
    // "layer/property" for each value that fell back to its default.
    const QStringList& fallbacks() const { return fallbacks_; }

private:
    static std::shared_ptr<const MapTheme> readDocument(const Json& style);
    std::vector<ThemeLayer> layers_;
    QStringList skipped_;
    QStringList fallbacks_;
};

// Layout values that are texts, read for one feature; anything else gives the default.
Qt::PenCapStyle lineCap(const ThemeLayer& layer, const EvalContext& context);
Qt::PenJoinStyle lineJoin(const ThemeLayer& layer, const EvalContext& context);
bool placedAlongLine(const ThemeLayer& layer, const EvalContext& context);

}  // namespace ui::vt
