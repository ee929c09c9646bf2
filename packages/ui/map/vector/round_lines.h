#pragma once

// Opaque round-joined map lines drawn as what their stroke covers. Private to the renderer.

#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QTransform>

#include <vector>

namespace ui::vt {

// A round-joined line's stroke is the union of a flat-ended band along each segment and a disc at
// each join, and at each end where the caps are round. Qt's raster engine fills a band straight
// from its corners, and a disc here is blended into the image pixel by pixel: far cheaper than
// Qt building the outline of the whole stroke with its round joins and filling that. Each disc
// pixel adds only what its bands left uncovered, so where the shapes meet the edge is not drawn
// twice; only antialiasing differs from Qt's stroke.
//
// Lines of one pen are gathered, then drawn together; the painter must draw into `image` (premultiplied
// ARGB, shared with no other image) with no transform but the image's pixel ratio, no clip, full
// opacity and the default composition.
class RoundLines {
public:
    // Whether a pen is drawn this way: solid, opaque, round joins, and wider than one device pixel
    // (a thinner one Qt draws with its cosmetic stroker, already cheap, whose look this would change).
    static bool suits(const QPen& pen, qreal pixelRatio);

    // Adds the parts of a line drawn with `pen` (tile units, mapped by `t` to logical px), a ring
    // each when `close`; the lines gathered with another pen are drawn first. Segments and joins
    // wholly outside `reach` are left out.
    void add(QPainter& painter, QImage& image, const QPen& pen, const std::vector<std::vector<QPointF>>& parts,
             const QTransform& t, bool close, const QRectF& reach);
    // Draws what was gathered, and forgets it.
    void flush(QPainter& painter, QImage& image);

private:
    struct Join {
        QPointF at;
        QPointF before, after;  // the neighbouring points, where there are
        bool hasBefore = false, hasAfter = false;
    };
    QPen pen_;
    std::vector<QLineF> bands_;
    std::vector<Join> joins_;
    std::vector<QPointF> points_;
};

}  // namespace ui::vt
