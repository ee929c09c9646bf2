#pragma once

#include "ui/map/vector/style_expression.h"

#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace ui::vt {

enum class LayerKind { background, fill, line, symbol };

// One drawable layer of a style, its values already read into expressions.
struct ThemeLayer {
    std::string id;
    LayerKind kind = LayerKind::fill;
    std::string source;
    std::string sourceLayer;
    double minZoom = 0;
    double maxZoom = 24;
    ExprPtr filter;

    ExprPtr color;         // background-color, fill-color, line-color, text-color
    ExprPtr opacity;       // background-opacity, fill-opacity, line-opacity, text-opacity
    ExprPtr outlineColor;  // fill-outline-color
    ExprPtr width;         // line-width
    ExprPtr gapWidth;      // line-gap-width: a casing drawn on both sides of the gap
    ExprPtr dashArray;     // line-dasharray, in line widths
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;

    ExprPtr textField;
    ExprPtr textSize;
    ExprPtr textHaloColor;
    ExprPtr textHaloWidth;
    ExprPtr textTransform;
    ExprPtr textMaxWidth;
    ExprPtr iconImage;
    bool textBold = false;
    bool textItalic = false;
    bool alongLine = false;  // symbol-placement line
};

// A style document read for drawing: its layers in order, the ones it cannot draw left out.
class MapTheme {
public:
    // Throws FormatException when the document has no list of layers or a layer is malformed; a
    // layer with a value this renderer cannot read is left out.
    static std::shared_ptr<const MapTheme> read(const Json& style);

    const std::vector<ThemeLayer>& layers() const { return layers_; }
    // Layers of a kind the renderer does not draw (raster, hillshade, extrusions...), by id.
    const QStringList& skipped() const { return skipped_; }

private:
    std::vector<ThemeLayer> layers_;
    QStringList skipped_;
};

}  // namespace ui::vt
