#include "ui/map/vector/vector_tile_renderer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <cmath>

namespace ui::vt {

namespace {

struct NoFeature : FeatureView {
    std::optional<StyleValue> property(std::string_view) const override { return std::nullopt; }
    int geometryType() const override { return 0; }
};

template <class T>
std::optional<StyleValue> eval(const ExprPtr& e, const EvalContext& c) {
    if (!e) return std::nullopt;
    try {
        return e->evaluate(c);
    } catch (const ExpressionError&) {
        return std::nullopt;  // a failing value falls back to the property's default
    }
}

double number(const ExprPtr& e, const EvalContext& c, double fallback) {
    auto v = eval<double>(e, c);
    return v && v->kind() == StyleValue::Kind::number ? v->number() : fallback;
}

QColor color(const ExprPtr& e, const EvalContext& c, QColor fallback, double opacity = 1) {
    auto v = eval<QColor>(e, c);
    QColor out = v && v->kind() == StyleValue::Kind::color ? v->color().toQColor() : fallback;
    out.setAlphaF(float(std::clamp(out.alphaF() * opacity, 0.0, 1.0)));
    return out;
}

std::string text(const ExprPtr& e, const EvalContext& c) {
    auto v = eval<std::string>(e, c);
    return v && !v->isNull() ? v->toText() : std::string();
}

bool passes(const ThemeLayer& layer, const EvalContext& c) {
    auto v = eval<bool>(layer.filter, c);
    return v && v->kind() == StyleValue::Kind::boolean && v->boolean();
}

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

// Wraps a label at blanks so no line is wider than `maxWidth` pixels.
QString wrapped(const QString& label, const QFontMetricsF& metrics, double maxWidth) {
    QStringList lines;
    for (const QString& paragraph : label.split(QLatin1Char('\n'))) {
        QString line;
        for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString next = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (!line.isEmpty() && metrics.horizontalAdvance(next) > maxWidth) {
                lines.append(line);
                line = word;
            } else {
                line = next;
            }
        }
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

struct LabelPlacer {
    std::vector<QRectF> taken;
    bool place(const QRectF& box) {
        for (const auto& r : taken) {
            if (r.intersects(box)) return false;
        }
        taken.push_back(box);
        return true;
    }
};

void drawLabel(QPainter& p, const QString& label, const QFont& font, QPointF at, double angle, const QColor& fill,
               const QColor& halo, double haloWidth, LabelPlacer& placer) {
    const QFontMetricsF metrics(font);
    const QStringList lines = label.split(QLatin1Char('\n'));
    double width = 0;
    for (const auto& l : lines) width = std::max(width, metrics.horizontalAdvance(l));
    const double lineHeight = metrics.height();
    const double height = lineHeight * lines.size();
    QTransform placement;
    placement.translate(at.x(), at.y());
    placement.rotate(angle);
    const QRectF local(-width / 2 - 2, -height / 2 - 2, width + 4, height + 4);
    if (!placer.place(placement.mapRect(local))) return;
    QPainterPath path;
    for (int i = 0; i < lines.size(); ++i) {
        const double lw = metrics.horizontalAdvance(lines[i]);
        path.addText(QPointF(-lw / 2, -height / 2 + i * lineHeight + metrics.ascent()), font, lines[i]);
    }
    p.save();
    p.setTransform(placement, true);
    if (haloWidth > 0 && halo.alpha() > 0) {
        p.strokePath(path, QPen(halo, haloWidth * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    p.fillPath(path, fill);
    p.restore();
}

// The middle of a line's longest segment and its angle, kept upright.
std::optional<std::pair<QPointF, double>> lineAnchor(const std::vector<QPointF>& line) {
    double best = -1;
    std::pair<QPointF, double> out;
    for (size_t i = 1; i < line.size(); ++i) {
        const QPointF d = line[i] - line[i - 1];
        const double len = std::hypot(d.x(), d.y());
        if (len > best) {
            best = len;
            double angle = std::atan2(d.y(), d.x()) * 180 / M_PI;
            if (angle > 90) angle -= 180;
            if (angle < -90) angle += 180;
            out = {(line[i] + line[i - 1]) / 2, angle};
        }
    }
    if (best <= 0) return std::nullopt;
    return out;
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

}  // namespace

QImage VectorTileRenderer::render(const MapTheme& theme,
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
    NoFeature none;
    LabelPlacer placer;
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
                p.fillRect(bounds, QBrush(tile));
                p.restore();
            } else {
                p.fillRect(bounds, color(layer.color, c, Qt::black, opacity));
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
                const double opacity = number(layer.opacity, c, 1);
                const QPainterPath path = pathOf(parts, t, true);
                if (!path.boundingRect().intersects(bounds)) break;
                if (layer.pattern) {
                    const QImage tile = patternImage(layer, c, sprites, atlas);
                    if (!tile.isNull()) {
                        p.save();
                        p.setOpacity(std::clamp(opacity, 0.0, 1.0));
                        p.fillPath(path, QBrush(tile));
                        p.restore();
                        break;
                    }
                    if (!layer.color) break;  // a pattern alone waits for the sprite sheet
                }
                const QColor fill = color(layer.color, c, Qt::black, opacity);
                p.fillPath(path, fill);
                if (layer.outlineColor) p.strokePath(path, QPen(color(layer.outlineColor, c, fill, opacity), 1));
                break;
            }
            case LayerKind::line: {
                if (feature.type == GeomType::point) break;
                const double width = number(layer.width, c, 1);
                const double gap = number(layer.gapWidth, c, 0);
                const QColor stroke = color(layer.color, c, Qt::black, number(layer.opacity, c, 1));
                if (width <= 0 || stroke.alpha() == 0) break;
                const QPainterPath path = pathOf(parts, t, feature.type == GeomType::polygon);
                if (!path.boundingRect().adjusted(-width - gap, -width - gap, width + gap, width + gap).intersects(bounds)) break;
                QPen pen(stroke, gap > 0 ? gap + 2 * width : width, Qt::SolidLine, lineCap(layer, c), lineJoin(layer, c));
                if (auto dash = eval<StyleValue>(layer.dashArray, c); dash && dash->kind() == StyleValue::Kind::array) {
                    QList<qreal> pattern;
                    for (const auto& d : dash->array()) {
                        if (d.kind() == StyleValue::Kind::number) pattern.append(std::max(0.01, d.number()));
                    }
                    if (pattern.size() >= 2 && pattern.size() % 2 == 0) pen.setDashPattern(pattern);
                }
                if (gap > 0) {
                    // The casing: the line's two edges around the gap.
                    QPainterPathStroker outer(pen);
                    QPen inner = pen;
                    inner.setWidthF(gap);
                    QPainterPathStroker hole(inner);
                    p.fillPath(outer.createStroke(path).subtracted(hole.createStroke(path)), stroke);
                } else {
                    p.strokePath(path, pen);
                }
                break;
            }
            case LayerKind::symbol: {
                QString label = QString::fromStdString(text(layer.textField, c)).trimmed();
                if (label.isEmpty()) break;
                const std::string transform = text(layer.textTransform, c);
                if (transform == "uppercase") label = label.toUpper();
                else if (transform == "lowercase") label = label.toLower();
                QFont font;
                font.setPixelSize(std::max(1, int(std::lround(number(layer.textSize, c, 16)))));
                font.setBold(layer.textBold);
                font.setItalic(layer.textItalic);
                const QColor fill = color(layer.color, c, Qt::black, number(layer.opacity, c, 1));
                const QColor halo = color(layer.textHaloColor, c, Qt::transparent);
                const double haloWidth = number(layer.textHaloWidth, c, 0);
                if (placedAlongLine(layer, c) && feature.type != GeomType::point) {
                    std::vector<QPointF> line;
                    for (const auto& pt : parts.front()) line.push_back(t.map(pt));
                    auto anchor = lineAnchor(line);
                    if (!anchor || !bounds.contains(anchor->first)) break;
                    drawLabel(p, label, font, anchor->first, anchor->second, fill, halo, haloWidth, placer);
                } else {
                    // Points sit on themselves; an area's label sits in the middle of its outline.
                    const QPointF at = feature.type == GeomType::polygon
                                           ? t.map(QPolygonF(QList<QPointF>(parts.front().begin(), parts.front().end()))
                                                       .boundingRect()
                                                       .center())
                                           : t.map(parts.front().front());
                    if (!bounds.contains(at)) break;
                    const double maxWidth = number(layer.textMaxWidth, c, 10) * font.pixelSize();
                    drawLabel(p, wrapped(label, QFontMetricsF(font), maxWidth), font, at, 0, fill, halo, haloWidth, placer);
                }
                break;
            }
            case LayerKind::background: break;
            }
        }
    }
    return image;
}

}  // namespace ui::vt
