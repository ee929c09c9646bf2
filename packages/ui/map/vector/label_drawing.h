#pragma once

// How a placed label is drawn: its font and colours, text blocks, glyphs along a line, icons.
// Private to the label placer.

#include "ui/map/vector/map_theme.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSizeF>
#include <QStringList>

#include <vector>

namespace ui::vt {

struct LabelLook {
    QFont font;
    double size = 16;        // px
    double lineHeight = 19;  // px
    QColor fill;
    QColor halo;
    double haloWidth = 0;
};

// The layer's text values for one feature at one zoom; labels are set in the kit's Latin face.
LabelLook labelLook(const ThemeLayer& layer, const EvalContext& context);

struct Icon {
    QImage image;  // at its sprite's pixel ratio
    QSizeF size;   // logical px, scaled by icon-size
};

// Lines of a point label, wrapped at blanks so none is wider than `maxWidth` px.
struct TextBlock {
    QStringList lines;
    std::vector<double> widths;
    QSizeF size;
};
TextBlock textBlock(const QString& text, const LabelLook& look, double maxWidth);
// Each line centred in the block, the halo first.
void drawTextBlock(QPainter& painter, const TextBlock& block, QPointF topLeft, const LabelLook& look);

// The letters of a label that follows a line, each with its advance.
struct Glyph {
    QString text;
    double advance = 0;
};
std::vector<Glyph> glyphsOf(const QString& text, const LabelLook& look);

struct PlacedGlyph {
    Glyph glyph;
    QPointF centre;  // on the line
    double angle;    // degrees clockwise from east
};
void drawGlyphs(QPainter& painter, const std::vector<PlacedGlyph>& glyphs, const LabelLook& look);

// A transparent image of a logical size at a pixel ratio.
QImage blankImage(QSizeF size, qreal pixelRatio);

}  // namespace ui::vt
