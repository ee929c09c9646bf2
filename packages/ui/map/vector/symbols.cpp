/*
 * Collects the labels and icons that a map tile may show, before any decision on which of them
 * fit. For each symbol layer visible at the zoom, features are filtered, their text and icon
 * evaluated, and their geometry moved from tile units to world units, where the whole map is 1
 * wide. Candidates get either an anchor point or a line to run along, and the lines of a layer are
 * joined once all its features are in.
 */
#include "ui/map/vector/symbols.h"

#include "ui/map/vector/style_eval.h"

#include <QPolygonF>

#include <cmath>

namespace ui::vt {

namespace {

// The point halfway along a line.
QPointF middleOf(const std::vector<QPointF>& line) {
    double length = 0;
    for (size_t i = 1; i < line.size(); ++i)
        length += std::hypot(line[i].x() - line[i - 1].x(), line[i].y() - line[i - 1].y());
    // For (0,0), (3,0), (3,5) the length is 8 and 4 is left; the first segment uses 3, and the
    // point lies 1 into the second, at (3,1).
    double left = length / 2;
    for (size_t i = 1; i < line.size(); ++i) {
        const QPointF d = line[i] - line[i - 1];
        const double step = std::hypot(d.x(), d.y());
        // The test for a positive step prevents a division by zero when all points coincide; the
        // first point is then returned. The line must not be empty.
        if (step >= left && step > 0) return line[i - 1] + d * (left / step);
        left -= step;
    }
    return line.front();
}

bool intersects(const std::vector<QPointF>& line, const QRectF& bounds) {
    if (line.empty()) return false;
    double x0 = line[0].x(), x1 = x0, y0 = line[0].y(), y1 = y0;
    for (const auto& p : line)
        x0 = std::min(x0, p.x()), x1 = std::max(x1, p.x()), y0 = std::min(y0, p.y()), y1 = std::max(y1, p.y());
    // Only bounding boxes are compared, so a bent line may be kept although it merely passes
    // around the tile. Touching edges count as a hit.
    return x1 >= bounds.left() && x0 <= bounds.right() && y1 >= bounds.top() && y0 <= bounds.bottom();
}

// Streets come cut at every crossing: pieces of one layer with the same name that meet end to end
// are joined, so that a name has the whole street to run along.
void mergeLines(std::vector<SymbolCandidate>& candidates, size_t from) {
    // The tolerance absorbs rounding only: at zoom 14 with an extent of 4096, one tile unit is
    // about 1.5e-8, far more than 1e-12.
    auto same = [](QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1e-12 && std::abs(a.y() - b.y()) < 1e-12; };
    bool joined = true;
    // Each join removes a candidate and shifts those behind it, so the references are stale and
    // the search starts over. The longer line may now also meet pieces passed over before. The
    // loop ends because every further round needs a join, and each join shortens the list.
    while (joined) {
        joined = false;
        for (size_t i = from; i < candidates.size() && !joined; ++i) {
            SymbolCandidate& a = candidates[i];
            if (!a.alongLine || a.text.isEmpty() || a.line.size() < 2) continue;
            for (size_t j = from; j < candidates.size(); ++j) {
                SymbolCandidate& b = candidates[j];
                if (i == j || !b.alongLine || b.layer != a.layer || b.text != a.text || b.line.size() < 2) continue;
                // The four cases cover each pairing of ends. The shared point is kept once, and b
                // is reversed when two tails or two heads meet: a = 3,4 with b = 3,2,1 becomes
                // 1,2,3,4. The direction of a is preserved.
                if (same(a.line.back(), b.line.front())) {
                    a.line.insert(a.line.end(), b.line.begin() + 1, b.line.end());
                } else if (same(a.line.back(), b.line.back())) {
                    a.line.insert(a.line.end(), b.line.rbegin() + 1, b.line.rend());
                } else if (same(a.line.front(), b.line.back())) {
                    a.line.insert(a.line.begin(), b.line.begin(), b.line.end() - 1);
                } else if (same(a.line.front(), b.line.front())) {
                    a.line.insert(a.line.begin(), b.line.rbegin(), b.line.rend() - 1);
                } else {
                    continue;
                }
                // The joined candidate keeps a's feature and icon; those of b go with it.
                candidates.erase(candidates.begin() + std::ptrdiff_t(j));
                joined = true;
                break;
            }
        }
    }
}

}  // namespace

std::shared_ptr<const TileSymbols> collectSymbols(
    const MapTheme& theme, const std::map<std::string, std::shared_ptr<const VectorTile>>& sources,
    const TileTarget& target) {
    auto out = std::make_shared<TileSymbols>();
    // Candidates hold plain pointers to layers and features inside these tiles, so the result has
    // to hold the tiles too.
    out->tiles = sources;
    const double n = std::exp2(target.zoom);
    // At zoom 1 there are 2 tiles per side, so tile x = 1 starts at 0.5 and is 0.5 wide.
    out->bounds = QRectF(target.x / n, target.y / n, 1 / n, 1 / n);
    const double zoom = target.zoom;
    // The source tile's corner and the size of one of its units, in world units.
    const double sourceN = n / target.split;
    // With split 2, the target tiles x = 4 and 5 both lie in source tile 2; flooring finds that
    // tile, and sourceN is half of n.
    const QPointF corner(std::floor(target.x / double(target.split)) / sourceN,
                         std::floor(target.y / double(target.split)) / sourceN);
    const auto& layers = theme.layers();
    for (size_t index = 0; index < layers.size(); ++index) {
        const ThemeLayer& layer = layers[index];
        // The upper zoom limit is exclusive, so layers ending and starting at the same zoom do not
        // both show.
        if (layer.kind != LayerKind::symbol || zoom < layer.minZoom || zoom >= layer.maxZoom) continue;
        auto source = sources.find(layer.source);
        if (source == sources.end() || !source->second) continue;
        const TileLayer* data = source->second->layer(layer.sourceLayer);
        if (!data) continue;
        const double unit = 1.0 / (sourceN * data->extent);
        // Marks where this layer's candidates begin, so that merging leaves earlier layers alone.
        const size_t first = out->candidates.size();
        auto world = [&](QPointF p) { return corner + p * unit; };
        for (const TileFeature& feature : data->features) {
            const TileFeatureView view(*data, feature);
            const EvalContext c{zoom, &view};
            if (!draw::passes(layer, c)) continue;
            QString label = QString::fromStdString(draw::text(layer.textField, c)).trimmed();
            const std::string transform = draw::text(layer.textTransform, c);
            if (transform == "uppercase") label = label.toUpper();
            else if (transform == "lowercase") label = label.toLower();
            const QString icon = QString::fromStdString(draw::text(layer.iconImage, c));
            // Trimming has already turned a blank label into an empty one, so a feature needs real
            // text or an icon to go on.
            if (label.isEmpty() && icon.isEmpty()) continue;
            std::vector<std::vector<QPointF>> parts;
            try {
                parts = data->decodeGeometry(feature);
            } catch (const std::exception&) {
                continue;  // a broken feature is left out, the rest of the tile still draws
            }
            SymbolCandidate base;
            base.layer = int(index);
            base.data = data;
            base.feature = &feature;
            base.text = label;
            base.icon = icon;
            // Points have no line to follow, so they keep a point anchor whatever the layer's
            // placement says.
            base.alongLine = placedAlongLine(layer, c) && feature.type != GeomType::point;
            for (const auto& part : parts) {
                if (part.empty()) continue;
                SymbolCandidate candidate = base;
                if (feature.type == GeomType::point) {
                    candidate.point = world(part.front());
                    // Target tiles cut from one source tile read the same features, so an anchor
                    // is kept only where the tile owns it.
                    if (!TileSymbols::owns(out->bounds, candidate.point)) continue;
                } else {
                    for (const auto& p : part) candidate.line.push_back(world(p));
                    // Candidates along a line are tested only for touching the tile, not for
                    // ownership, so a street crossing several tiles is collected in each of them.
                    if (!intersects(candidate.line, out->bounds)) continue;
                    if (!candidate.alongLine) {
                        // An area's label sits in the middle of its outline, a line's halfway along it.
                        candidate.extent =
                            QPolygonF(QList<QPointF>(candidate.line.begin(), candidate.line.end())).boundingRect();
                        candidate.point =
                            feature.type == GeomType::polygon ? candidate.extent.center() : middleOf(candidate.line);
                        if (!TileSymbols::owns(out->bounds, candidate.point)) continue;
                    }
                }
                out->candidates.push_back(std::move(candidate));
                if (feature.type == GeomType::polygon) break;  // holes and islands get no labels of their own
            }
        }
        // Joining waits until the layer's features are all collected, since the pieces of a street
        // may come in any order.
        mergeLines(out->candidates, first);
    }
    return out;
}

}  // namespace ui::vt
