#include "ui/map/vector/vector_tile_renderer.h"

#include "ui/map/vector/label_placer.h"
#include "ui/map/vector/round_lines.h"
#include "ui/map/vector/style_eval.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <optional>

namespace ui::vt {

namespace {

using namespace draw;

QPainterPath pathOf(const std::vector<std::vector<QPointF>>& parts, const QTransform& t, bool close) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const auto& part : parts) {
        if (part.size() < 2) continue;
        path.moveTo(t.map(part[0]));
        for (size_t i = 1; i < part.size(); ++i) path.lineTo(t.map(part[i]));
        if (close) path.closeSubpath();
    }
    return path;
}

// The bounds of the parts of a line, mapped.
QRectF mappedBounds(const std::vector<std::vector<QPointF>>& parts, const QTransform& t) {
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (const auto& part : parts) {
        if (part.size() < 2) continue;  // a single point draws nothing
        for (const QPointF& q : part) {
            const QPointF m = t.map(q);
            left = std::min(left, m.x());
            right = std::max(right, m.x());
            top = std::min(top, m.y());
            bottom = std::max(bottom, m.y());
        }
    }
    return left <= right ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF();
}

// How a line layer draws a feature: its width and gap, and the pen that strokes the whole of it
// (around the gap, for a casing).
struct LinePaint {
    double width = 1;
    double gap = 0;
    QPen pen;
};

LinePaint linePaint(const ThemeLayer& layer, const EvalContext& c) {
    LinePaint paint;
    paint.width = number(layer.width, c, 1);
    paint.gap = number(layer.gapWidth, c, 0);
    const QColor stroke = color(layer.color, c, Qt::black, number(layer.opacity, c, 1));
    paint.pen = QPen(stroke, paint.gap > 0 ? paint.gap + 2 * paint.width : paint.width, Qt::SolidLine,
                     lineCap(layer, c), lineJoin(layer, c));
    if (auto dash = eval(layer.dashArray, c); dash && dash->kind() == StyleValue::Kind::array) {
        QList<qreal> pattern;
        for (const auto& d : dash->array()) {
            if (d.kind() == StyleValue::Kind::number) pattern.append(std::max(0.01, d.number()));
        }
        if (pattern.size() >= 2 && pattern.size() % 2 == 0) paint.pen.setDashPattern(pattern);
    }
    return paint;
}

bool paintIsFeatureConstant(const ThemeLayer& layer) {
    for (const ExprPtr* e :
         {&layer.width, &layer.gapWidth, &layer.color, &layer.opacity, &layer.cap, &layer.join, &layer.dashArray}) {
        if (*e && !(*e)->isFeatureConstant()) return false;
    }
    return true;
}

// The sprite a pattern names, cut from the atlas at its own pixel ratio; null when there is none.
QImage patternImage(const ThemeLayer& layer, const EvalContext& c, const SpriteIndex* sprites, const QImage* atlas) {
    if (!layer.pattern || !sprites || !atlas || atlas->isNull()) return {};
    const std::string name = text(layer.pattern, c);
    auto it = sprites->entries.find(QString::fromStdString(name));
    if (it == sprites->entries.end() || !atlas->rect().contains(it->rect)) return {};
    QImage tile = atlas->copy(it->rect);
    tile.setDevicePixelRatio(it->pixelRatio);
    return tile;
}

// How a fill layer draws a feature: its sprite's pattern if it has one, else its colour and outline;
// nothing while the pattern it names alone waits for the sprite sheet.
struct FillPaint {
    double opacity = 1;
    QImage pattern;
    QColor fill;
    std::optional<QColor> outline;
    bool none = false;
};

FillPaint fillPaint(const ThemeLayer& layer, const EvalContext& c, const SpriteIndex* sprites, const QImage* atlas) {
    FillPaint paint;
    paint.opacity = number(layer.opacity, c, 1);
    if (layer.pattern) {
        paint.pattern = patternImage(layer, c, sprites, atlas);
        if (!paint.pattern.isNull()) return paint;
        if (!layer.color) {
            paint.none = true;
            return paint;
        }
    }
    paint.fill = color(layer.color, c, Qt::black, paint.opacity);
    if (layer.outlineColor) paint.outline = color(layer.outlineColor, c, paint.fill, paint.opacity);
    return paint;
}

bool fillIsFeatureConstant(const ThemeLayer& layer) {
    for (const ExprPtr* e : {&layer.opacity, &layer.pattern, &layer.color, &layer.outlineColor}) {
        if (*e && !(*e)->isFeatureConstant()) return false;
    }
    return true;
}

// Most points a round line is stroked with at once. Qt rasterizes a stroke's whole outline in
// bands, walking all of it for every band, so one long outline costs far more than its pieces.
constexpr size_t kPieceSegments = 32;

// Strokes each part of a solid line on its own, and a part whose joins and caps are round in pieces of
// at most kPieceSegments segments that share their end points: round caps meeting at a point
// cover what the round join there would. Parts wholly outside `reach` are left out.
void strokeInPieces(QPainter& p, const std::vector<std::vector<QPointF>>& parts, const QTransform& t, bool close,
                    const QPen& pen, const QRectF& reach) {
    // A closed ring has no ends to cut at.
    const bool cut = !close && pen.capStyle() == Qt::RoundCap && pen.joinStyle() == Qt::RoundJoin;
    std::vector<QPointF> mapped;
    for (const auto& part : parts) {
        if (part.size() < 2) continue;
        mapped.resize(part.size());
        for (size_t i = 0; i < part.size(); ++i) mapped[i] = t.map(part[i]);
        const size_t step = cut ? kPieceSegments : mapped.size();
        for (size_t from = 0; from + 1 < mapped.size(); from += step) {
            const size_t to = std::min(from + step, mapped.size() - 1);
            double left = mapped[from].x(), right = left, top = mapped[from].y(), bottom = top;
            for (size_t i = from + 1; i <= to; ++i) {
                left = std::min(left, mapped[i].x());
                right = std::max(right, mapped[i].x());
                top = std::min(top, mapped[i].y());
                bottom = std::max(bottom, mapped[i].y());
            }
            if (right < reach.left() || left > reach.right() || bottom < reach.top() || top > reach.bottom()) continue;
            QPainterPath piece;
            piece.moveTo(mapped[from]);
            for (size_t i = from + 1; i <= to; ++i) piece.lineTo(mapped[i]);
            if (close) piece.closeSubpath();
            p.strokePath(piece, pen);
        }
    }
}

}  // namespace

QImage VectorTileRenderer::render(const MapTheme& theme,
                                  const std::map<std::string, std::shared_ptr<const VectorTile>>& sources,
                                  const Target& target, const SpriteIndex* sprites, const QImage* atlas,
                                  const std::atomic_bool* cancelled) {
    QImage image = renderGeometry(theme, sources, target, sprites, atlas, cancelled);
    const auto symbols = collectSymbols(theme, sources, target);
    const LabelFrame frame = placeLabels(theme, {symbols}, target.zoom, target.pixelRatio, sprites, atlas, cancelled);
    QPainter p(&image);
    // Labels placed at the tile's zoom, drawn at the tile's size.
    const double k = target.sizePx / 256.0;
    const double scale = 256.0 * std::exp2(target.zoom);
    p.scale(k, k);
    p.translate(-target.x * 256.0, -target.y * 256.0);
    for (const PlacedLabel& label : frame.labels) {
        p.drawImage(label.anchor * scale + label.offset, label.image);
    }
    return image;
}

QImage VectorTileRenderer::renderGeometry(const MapTheme& theme,
                                          const std::map<std::string, std::shared_ptr<const VectorTile>>& sources,
                                          const Target& target, const SpriteIndex* sprites, const QImage* atlas,
                                          const std::atomic_bool* cancelled) {
    const int device = int(std::ceil(target.sizePx * target.pixelRatio));
    QImage image(device, device, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(target.pixelRatio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double size = target.sizePx;
    const QRectF bounds(0, 0, size, size);
    const QRectF whole(QPointF(0, 0), image.deviceIndependentSize());  // the last, partial pixels too
    NoFeature none;
    const double zoom = target.zoom;

    for (const ThemeLayer& layer : theme.layers()) {
        if (cancelled && cancelled->load(std::memory_order_relaxed)) break;
        if (zoom < layer.minZoom || zoom >= layer.maxZoom) continue;
        if (layer.kind == LayerKind::background) {
            const EvalContext c{zoom, &none};
            const double opacity = number(layer.opacity, c, 1);
            if (const QImage tile = patternImage(layer, c, sprites, atlas); !tile.isNull()) {
                p.save();
                p.setOpacity(std::clamp(opacity, 0.0, 1.0));
                p.fillRect(whole, QBrush(tile));
                p.restore();
            } else {
                p.fillRect(whole, color(layer.color, c, Qt::black, opacity));
            }
            continue;
        }
        auto source = sources.find(layer.source);
        if (source == sources.end() || !source->second) continue;
        const TileLayer* data = source->second->layer(layer.sourceLayer);
        if (!data) continue;
        // Tile units to pixels of the drawn part.
        const double k = double(target.split) * size / data->extent;
        QTransform t;
        t.translate(-target.col * size, -target.row * size);
        t.scale(k, k);
        RoundLines roundLines;
        // A line layer's paint is read once where none of it depends on the feature.
        std::optional<LinePaint> constantPaint;
        std::optional<FillPaint> constantFill;
        if (layer.kind == LayerKind::line && paintIsFeatureConstant(layer)) {
            constantPaint = linePaint(layer, EvalContext{zoom, &none});
        }
        if (layer.kind == LayerKind::fill && fillIsFeatureConstant(layer)) {
            constantFill = fillPaint(layer, EvalContext{zoom, &none}, sprites, atlas);
        }
        for (const TileFeature& feature : data->features) {
            const TileFeatureView view(*data, feature);
            const EvalContext c{zoom, &view};
            if (!passes(layer, c)) continue;
            std::vector<std::vector<QPointF>> parts;
            try {
                parts = data->decodeGeometry(feature);
            } catch (const std::exception&) {
                continue;  // a broken feature is left out, the rest of the tile still draws
            }
            if (parts.empty()) continue;
            switch (layer.kind) {
                case LayerKind::fill: {
                    if (feature.type != GeomType::polygon) break;
                    const FillPaint paint = constantFill ? *constantFill : fillPaint(layer, c, sprites, atlas);
                    if (paint.none) break;
                    const QPainterPath path = pathOf(parts, t, true);
                    if (!path.boundingRect().intersects(bounds)) break;
                    if (!paint.pattern.isNull()) {
                        p.save();
                        p.setOpacity(std::clamp(paint.opacity, 0.0, 1.0));
                        p.fillPath(path, QBrush(paint.pattern));
                        p.restore();
                        break;
                    }
                    p.fillPath(path, paint.fill);
                    if (paint.outline) p.strokePath(path, QPen(*paint.outline, 1));
                    break;
                }
                case LayerKind::line: {
                    if (feature.type == GeomType::point) break;
                    const LinePaint paint = constantPaint ? *constantPaint : linePaint(layer, c);
                    const double width = paint.width, gap = paint.gap;
                    const QColor stroke = paint.pen.color();
                    if (width <= 0 || stroke.alpha() == 0) break;
                    const bool ring = feature.type == GeomType::polygon;
                    const double reach = width + gap;
                    if (!mappedBounds(parts, t).adjusted(-reach, -reach, reach, reach).intersects(bounds)) break;
                    const QPen& pen = paint.pen;
                    const double m = width / 2 + 2;
                    const QRectF near = bounds.adjusted(-m, -m, m, m);
                    // A dash pattern runs on from one part to the next, and a see-through line drawn in
                    // shapes or pieces would darken where they overlap.
                    const bool inOneGo =
                        pen.style() != Qt::SolidLine || target.wholeStrokes || stroke.alpha() < 255 || p.opacity() < 1;
                    if (gap <= 0 && !inOneGo && RoundLines::suits(pen, target.pixelRatio)) {
                        roundLines.add(p, image, pen, parts, t, ring, near);
                        break;
                    }
                    roundLines.flush(p, image);
                    if (gap > 0) {
                        // The casing: the line's two edges around the gap.
                        const QPainterPath path = pathOf(parts, t, ring);
                        QPainterPathStroker outer(pen);
                        QPen inner = pen;
                        inner.setWidthF(gap);
                        QPainterPathStroker hole(inner);
                        p.fillPath(outer.createStroke(path).subtracted(hole.createStroke(path)), stroke);
                    } else if (inOneGo) {
                        p.strokePath(pathOf(parts, t, ring), pen);
                    } else {
                        strokeInPieces(p, parts, t, ring, pen, near);
                    }
                    break;
                }
                case LayerKind::symbol: break;  // placed over all tiles at once, or after this one
                case LayerKind::background: break;
            }
        }
        roundLines.flush(p, image);
    }
    return image;
}

}  // namespace ui::vt
