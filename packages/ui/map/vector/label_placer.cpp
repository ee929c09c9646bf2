/*
 * Decides which labels of the tiles in view are shown and renders each to its own image.
 * placeLabels() gathers the tiles' candidates, sorts them by layer, drops copies of one label
 * found on several tiles, and hands the rest one by one to a single Placer. That object holds the
 * boxes and texts taken so far, so an earlier candidate wins its space and a later one yields.
 * Collisions and drawing work in logical pixels at the frame's zoom; candidates come in world
 * units and anchors are stored back in them.
 */
#include "ui/map/vector/label_placer.h"

#include "ui/map/vector/label_drawing.h"
#include "ui/map/vector/style_eval.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <numeric>
#include <tuple>
#include <unordered_map>

namespace ui::vt {

namespace {

// Boxes already taken, found through a grid of square cells.
class CollisionGrid {
public:
    // A box is listed in each cell it touches, so looking through the cells under `box` finds
    // every possible overlap. intersects() is false for boxes that merely share an edge, so
    // touching labels are allowed.
    bool free(const QRectF& box) const {
        bool clear = true;
        visit(box, [&](std::int64_t key) {
            auto it = cells_.find(key);
            if (it == cells_.end()) return;
            for (const QRectF& r : it->second) {
                if (r.intersects(box)) clear = false;
            }
        });
        return clear;
    }
    // The boxes are tested against the grid, not against one another: letters of one curved label
    // overlap their neighbours.
    bool free(const std::vector<QRectF>& boxes) const {
        return std::all_of(boxes.begin(), boxes.end(), [&](const QRectF& b) { return free(b); });
    }
    void insert(const QRectF& box) {
        visit(box, [&](std::int64_t key) { cells_[key].push_back(box); });
    }

private:
    static constexpr double cell = 64;
    template <class F>
    void visit(const QRectF& box, F f) const {
        // floor() rather than a plain cast keeps cells even across zero. A box from x 50 to 150
        // covers columns 0 to 2.
        const auto x0 = std::int64_t(std::floor(box.left() / cell)), x1 = std::int64_t(std::floor(box.right() / cell));
        const auto y0 = std::int64_t(std::floor(box.top() / cell)), y1 = std::int64_t(std::floor(box.bottom() / cell));
        for (auto y = y0; y <= y1; ++y) {
            // Column in the high half, row in the low half. The mask keeps a negative row's sign
            // bits out of the column.
            for (auto x = x0; x <= x1; ++x) f((x << 32) ^ (y & 0xffffffff));
        }
    }
    std::unordered_map<std::int64_t, std::vector<QRectF>> cells_;
};

// A polyline walked by distance.
class Walk {
public:
    // lengths_[i] is the distance from the start to points_[i]. The leading 0 gives length() a
    // value even without points.
    explicit Walk(std::vector<QPointF> points) : points_(std::move(points)) {
        lengths_.push_back(0);
        for (size_t i = 1; i < points_.size(); ++i) {
            const QPointF d = points_[i] - points_[i - 1];
            lengths_.push_back(lengths_.back() + std::hypot(d.x(), d.y()));
        }
    }
    double length() const { return lengths_.back(); }
    // The point at a distance and the direction there, in degrees clockwise from east.
    std::pair<QPointF, double> at(double d) const {
        // Needs at least two points; place() makes sure by turning away lines without length. With
        // lengths 0, 10, 30 and d = 15 the search gives i = 2, and t = 5 / 20 = 0.25 along the
        // second segment.
        d = std::clamp(d, 0.0, length());
        size_t i = size_t(std::upper_bound(lengths_.begin(), lengths_.end(), d) - lengths_.begin());
        // At the very end of the line the search runs past the last point, so the index is pulled
        // back to it. The loop below then steps over repeated end points, which have no direction
        // of their own.
        i = std::clamp<size_t>(i, 1, points_.size() - 1);
        while (i > 1 && lengths_[i] == lengths_[i - 1]) --i;
        const QPointF a = points_[i - 1], b = points_[i];
        const double span = lengths_[i] - lengths_[i - 1];
        const double t = span > 0 ? (d - lengths_[i - 1]) / span : 0;
        return {a + (b - a) * t, std::atan2(b.y() - a.y(), b.x() - a.x()) * 180 / std::numbers::pi};
    }
    Walk reversed() const { return Walk(std::vector<QPointF>(points_.rbegin(), points_.rend())); }

private:
    std::vector<QPointF> points_;
    std::vector<double> lengths_;
};

double angleBetween(double a, double b) {
    // Takes the shorter way round: from 170 to -170 is fmod(200, 360) - 180 = 20 degrees, not 340.
    // The 540 keeps the dividend positive for angles within ±180, as atan2 gives them.
    double d = std::fmod(b - a + 540.0, 360.0) - 180.0;
    return std::fabs(d);
}

// Where a text box lies against its anchor, for the style's anchor words.
QPointF anchored(const std::string& anchor, QSizeF size) {
    // Returns the box's top left corner relative to the anchor. Words not found leave that axis
    // centred: "top" gives (-width / 2, 0) and "bottom-right" gives (-width, -height).
    double x = -size.width() / 2, y = -size.height() / 2;
    if (anchor.find("left") != std::string::npos) x = 0;
    if (anchor.find("right") != std::string::npos) x = -size.width();
    if (anchor.rfind("top", 0) == 0) y = 0;
    if (anchor.rfind("bottom", 0) == 0) y = -size.height();
    return {x, y};
}

// Places candidates in the order they are offered and does not take one back, so the order of
// place() calls is the labels' priority. One object serves one frame, at a fixed zoom and pixel
// ratio. The theme, sprites and atlas are borrowed and must outlive it.
class Placer {
public:
    Placer(const MapTheme& theme, double zoom, qreal dpr, const SpriteIndex* sprites, const QImage* atlas)
        : theme_(theme), zoom_(zoom), dpr_(dpr), scale_(256.0 * std::exp2(zoom)), sprites_(sprites), atlas_(atlas) {
        frame_.zoom = zoom;
        frame_.pixelRatio = dpr;
    }

    void place(const SymbolCandidate& c, const QRectF& tileBounds) {
        const ThemeLayer& layer = theme_.layers()[size_t(c.layer)];
        const TileFeatureView view(*c.data, *c.feature);
        const EvalContext ctx{zoom_, &view};
        const LabelLook look = labelLook(layer, ctx);
        const std::optional<Icon> icon = iconFor(c.icon, draw::number(layer.iconSize, ctx, 1));
        // Past this point there is a text, an icon or both; the branches below and placePoint()
        // rely on it.
        if (c.text.isEmpty() && !icon) return;
        const QRectF bounds(tileBounds.topLeft() * scale_, tileBounds.size() * scale_);
        if (!c.alongLine) {
            placePoint(layer, ctx, c, c.point * scale_, look, icon);
            return;
        }
        std::vector<QPointF> px;
        px.reserve(c.line.size());
        for (const auto& p : c.line) px.push_back(p * scale_);
        const Walk walk(std::move(px));
        // Also turns away a line of fewer than two points, for which at() has no segment.
        if (walk.length() <= 0) return;
        const double spacing = std::max(20.0, draw::number(layer.spacing, ctx, 250));
        // Anchors sit in the middle of equal shares of the line: 600 px at a spacing of 250 gives
        // 2 anchors, at 150 and 450. A line shorter than the spacing still gets one, at its
        // middle.
        const int count = std::max(1, int(walk.length() / spacing));
        for (int i = 0; i < count; ++i) {
            const double d = walk.length() * (i + 0.5) / count;
            const auto [at, angle] = walk.at(d);
            if (!TileSymbols::owns(bounds, at)) continue;  // that anchor belongs to a neighbouring tile
            // Text alone bends along the line and an icon alone turns with it; the two together
            // stand upright at the anchor.
            if (!c.text.isEmpty() && !icon) placeCurved(c, walk, d, look, spacing);
            else if (c.text.isEmpty()) placeIcon(layer, ctx, at, angle, c.icon, *icon);
            else placePoint(layer, ctx, c, at, look, icon, spacing);
        }
    }

    // Moves the frame out, so it comes after the last place().
    LabelFrame take() { return std::move(frame_); }

private:
    std::optional<Icon> iconFor(const QString& name, double size) {
        if (name.isEmpty() || !sprites_ || !atlas_ || atlas_->isNull()) return std::nullopt;
        auto it = sprites_->entries.constFind(name);
        // An entry reaching outside the atlas counts as no icon, and the label goes on with its
        // text if it has one.
        if (it == sprites_->entries.cend() || !atlas_->rect().contains(it->rect)) return std::nullopt;
        // A name seen for the first time gets a null image here, which is the sign to cut it from
        // the atlas.
        QImage& image = icons_[name];
        if (image.isNull()) {
            image = atlas_->copy(it->rect);
            image.setDevicePixelRatio(it->pixelRatio);
        }
        // The size alone carries the scale: a 40 px sprite at ratio 2 with an icon size of 1.5 is
        // drawn 30 px wide. The cached image stays as cut, so it serves every size.
        return Icon{image, QSizeF(it->rect.size()) / it->pixelRatio * size};
    }

    // A name placed this close to itself before is not placed again.
    bool repeated(const QString& text, QPointF at, double distance) const {
        auto it = placedTexts_.find(text);
        if (it == placedTexts_.end()) return false;
        for (QPointF p : it.value()) {
            if (std::hypot(p.x() - at.x(), p.y() - at.y()) < distance) return true;
        }
        return false;
    }

    // The one place that records a label, called after all tests have passed: a label given up
    // earlier leaves no trace in the grid or the texts. The anchor is stored in world units and
    // the image's corner as a pixel offset from it.
    void keep(const QString& text, const QString& icon, QPointF at, const QImage& image, QPointF topLeft,
              const std::vector<QRectF>& boxes) {
        for (const auto& b : boxes) grid_.insert(b);
        if (!text.isEmpty()) placedTexts_[text].push_back(at);
        frame_.labels.push_back(PlacedLabel{at / scale_, topLeft - at, image, text, icon});
    }

    void placePoint(const ThemeLayer& layer, const EvalContext& ctx, const SymbolCandidate& c, QPointF at,
                    const LabelLook& look, const std::optional<Icon>& icon, double repeatDistance = 0) {
        // Applies to anchors along a line; a point candidate passes no distance and may repeat.
        // Half the spacing is asked, 125 px for a spacing of 250.
        if (repeatDistance > 0 && !c.text.isEmpty() && repeated(c.text, at, repeatDistance / 2)) return;
        std::optional<QRectF> iconBox;
        if (icon) iconBox = QRectF(at - QPointF(icon->size.width(), icon->size.height()) / 2, icon->size);
        std::optional<TextBlock> block;
        std::optional<QRectF> textBox;
        if (!c.text.isEmpty()) {
            // Width and offset are in ems: the default 10 at size 16 wraps at 160 px.
            const double maxWidth = draw::number(layer.textMaxWidth, ctx, 10) * look.size;
            block = textBlock(c.text, look, maxWidth);
            const QPointF offset = draw::twoNumbers(layer.textOffset, ctx, {0, 0}) * look.size;
            const std::string anchor = draw::text(layer.textAnchor, ctx);
            textBox = QRectF(at + anchored(anchor.empty() ? "center" : anchor, block->size) + offset, block->size);
        }
        const bool iconFits = !iconBox || layer.iconAllowOverlap || grid_.free(iconBox->adjusted(-1, -1, 1, 1));
        // Text is tested with 2 px around it and also stored with 2 px, so two texts stay 4 px
        // apart. A layer that allows overlap skips the test, yet its boxes are still stored and
        // hold back later labels.
        bool textFits = !textBox || layer.textAllowOverlap || grid_.free(textBox->adjusted(-2, -2, 2, 2));
        // An icon that does not fit drops the whole label, even where the text would fit.
        if (!iconFits) return;
        if (!textFits) {
            if (!iconBox || !layer.textOptional) return;
            textBox.reset();  // the icon goes alone
        }
        // At least one box is left here: the text is given up above only when there is an icon.
        QRectF whole = iconBox ? *iconBox : *textBox;
        if (textBox) whole = whole.united(*textBox);
        // Room for the halo, which reaches outside the text box, and one pixel more.
        const double pad = look.haloWidth + 1;
        whole = whole.adjusted(-pad, -pad, pad, pad);
        QImage image = blankImage(whole.size(), dpr_);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            // Shifts the painter so that both boxes can be drawn at their map coordinates. It ends
            // with this block, before the image is handed on.
            p.translate(-whole.topLeft());
            if (iconBox) p.drawImage(*iconBox, icon->image);
            if (textBox) drawTextBlock(p, *block, textBox->topLeft(), look);
        }
        std::vector<QRectF> boxes;
        if (iconBox) boxes.push_back(*iconBox);
        if (textBox) boxes.push_back(textBox->adjusted(-2, -2, 2, 2));
        // When the icon goes alone the text is passed as empty, so the name does not count as
        // placed and may still appear at a nearby anchor.
        keep(textBox ? c.text : QString(), iconBox ? c.icon : QString(), at, image, whole.topLeft(), boxes);
    }

    void placeIcon(const ThemeLayer& layer, const EvalContext& ctx, QPointF at, double angle, const QString& name,
                   const Icon& icon) {
        QTransform turn;
        turn.translate(at.x(), at.y());
        turn.rotate(angle + draw::number(layer.iconRotate, ctx, 0));
        const QRectF local(-icon.size.width() / 2, -icon.size.height() / 2, icon.size.width(), icon.size.height());
        // The upright box around the turned icon: 20 by 10 px turned by 90 degrees takes 10 by 20.
        // Both the collision test and the image use it.
        const QRectF box = turn.mapRect(local);
        if (!layer.iconAllowOverlap && !grid_.free(box)) return;
        QImage image = blankImage(box.size(), dpr_);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.translate(-box.topLeft());
            // `true` combines with the shift above: the icon is turned and moved to its map
            // position first, then shifted into the image.
            p.setTransform(turn, true);
            p.drawImage(local, icon.image);
        }
        keep(QString(), name, at, image, box.topLeft(), {box});
    }

    void placeCurved(const SymbolCandidate& c, const Walk& forward, double d, const LabelLook& look, double spacing) {
        const std::vector<Glyph> glyphs = glyphsOf(c.text, look);
        double width = 0;
        for (const auto& g : glyphs) width += g.advance;
        // The text must fit the line with 2 px to spare, which also keeps the clamp's lower bound
        // below its upper one.
        if (glyphs.empty() || width + 2 > forward.length()) return;
        // Slides the text until both ends lie on the line: 60 px of text at d = 20 on a 100 px
        // line moves to d = 30.
        d = std::clamp(d, width / 2, forward.length() - width / 2);
        // Upright: the text runs the way of the line that reads left to right.
        const bool flip = forward.at(d + width / 2).first.x() < forward.at(d - width / 2).first.x();
        // Must live as long as `walk`, which refers to it when the text is flipped.
        const Walk reversed = flip ? forward.reversed() : Walk({});
        const Walk& walk = flip ? reversed : forward;
        // The same spot measured from the other end: 30 on a 100 px line becomes 70.
        if (flip) d = walk.length() - d;
        const QPointF centre = walk.at(d).first;
        if (repeated(c.text, centre, std::max(width, spacing / 2))) return;
        std::vector<PlacedGlyph> placed;
        std::vector<QRectF> boxes;
        // x is where the next letter starts; the letter is placed by its middle, half an advance
        // further on.
        double x = d - width / 2;
        std::optional<double> previous;
        for (const auto& g : glyphs) {
            const auto [at, angle] = walk.at(x + g.advance / 2);
            // Gives up the whole label, not just the rest of it; nothing has been recorded yet.
            if (previous && angleBetween(*previous, angle) > 45) return;  // too sharp a bend for text
            previous = angle;
            placed.push_back({g, at, angle});
            // A square of the line's height whatever the letter's width or angle. One box per
            // letter leaves the space inside a bend to other labels.
            const double side = look.lineHeight;
            boxes.emplace_back(at - QPointF(side, side) / 2, QSizeF(side, side));
            x += g.advance;
        }
        // Curved text has no overlap setting here: one taken box is enough to drop it.
        if (!grid_.free(boxes)) return;
        QRectF whole = boxes.front();
        for (const auto& b : boxes) whole = whole.united(b);
        const double pad = look.haloWidth + 1;
        whole = whole.adjusted(-pad, -pad, pad, pad);
        QImage image = blankImage(whole.size(), dpr_);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(-whole.topLeft());
            drawGlyphs(p, placed, look);
        }
        keep(c.text, QString(), centre, image, whole.topLeft(), boxes);
    }

    const MapTheme& theme_;
    double zoom_;
    qreal dpr_;
    double scale_;  // world units to logical px at the zoom
    const SpriteIndex* sprites_;
    const QImage* atlas_;
    // Sprites cut from the atlas, by name.
    QHash<QString, QImage> icons_;
    CollisionGrid grid_;
    // Anchors of each text placed so far, in logical px; repeated() measures against them.
    QHash<QString, std::vector<QPointF>> placedTexts_;
    LabelFrame frame_;
};

// Borrowed pointers into a tile's candidates, valid while the caller of placeLabels() holds the
// tiles.
struct Entry {
    const SymbolCandidate* candidate;
    const TileSymbols* tile;
};

// A label set at one point of a line or an area is found on each tile's piece of it, so the tiles
// in view carry it once per tile. Copies of one feature's label (by its id where the tile gives one,
// else by its layer and text) whose pieces meet are one label: an area keeps the copy nearest the
// middle of its pieces together, a line that one and the others standing a tile and a half from any
// kept, as a long road has its shield now and then. Which copy wins depends on the pieces alone, not
// on the order the tiles came in. Returns the entries to leave out.
std::vector<bool> tileCopies(const std::vector<Entry>& entries) {
    std::vector<bool> skip(entries.size(), false);
    using Key = std::tuple<int, bool, std::uint64_t, QString, QString>;
    std::map<Key, std::vector<size_t>> groups;
    for (size_t i = 0; i < entries.size(); ++i) {
        const SymbolCandidate& c = *entries[i].candidate;
        // Labels repeated along a line are shared out among tiles by their anchors in
        // Placer::place(), and a point has no pieces.
        if (c.alongLine || c.line.empty() || c.feature->type == GeomType::point) continue;
        const auto& id = c.feature->id;
        // has_value() keeps a feature whose id is 0 apart from those without an id.
        groups[Key{c.layer, id.has_value(), id.value_or(0), c.text, c.icon}].push_back(i);
    }
    auto tile = [&](size_t i) { return entries[i].tile->bounds.width(); };
    auto apart = [&](size_t a, size_t b) {
        const QPointF d = entries[a].candidate->point - entries[b].candidate->point;
        return std::hypot(d.x(), d.y());
    };
    // Pieces cut from one feature overlap in the tiles' buffers, or at least touch at their edge;
    // their anchors lie in neighbouring tiles. Pieces of one tile are the tile's own business.
    auto meet = [&](size_t a, size_t b) {
        if (entries[a].tile == entries[b].tile) return false;
        // Measured against the larger tile when the two differ. The slack of 1/256 of its width
        // lets edges that miss each other slightly still count as touching.
        const double size = std::max(tile(a), tile(b)), slack = size / 256;
        const QRectF& p = entries[a].candidate->extent;
        const QRectF& q = entries[b].candidate->extent;
        return p.left() <= q.right() + slack && q.left() <= p.right() + slack && p.top() <= q.bottom() + slack &&
               q.top() <= p.bottom() + slack && apart(a, b) < 2 * size;
    };
    for (const auto& [key, members] : groups) {
        if (members.size() < 2) continue;
        // A union of sets: root[k] leads to the set's first member and indexes `members`, not
        // `entries`. find() shortens the path as it climbs.
        std::vector<size_t> root(members.size());
        std::iota(root.begin(), root.end(), size_t(0));
        auto find = [&](size_t k) {
            while (root[k] != k) k = root[k] = root[root[k]];
            return k;
        };
        for (size_t a = 0; a < members.size(); ++a) {
            for (size_t b = a + 1; b < members.size(); ++b) {
                // Joining carries over: if A meets B and B meets C, all three are one label even
                // when A and C do not meet.
                if (find(a) != find(b) && meet(members[a], members[b])) root[find(b)] = find(a);
            }
        }
        std::map<size_t, std::vector<size_t>> features;
        for (size_t k = 0; k < members.size(); ++k) features[find(k)].push_back(members[k]);
        for (auto& [first, copies] : features) {
            if (copies.size() < 2) continue;
            QRectF whole = entries[copies.front()].candidate->extent;
            double size = 0;
            for (size_t i : copies) {
                whole = whole.united(entries[i].candidate->extent);
                size = std::max(size, tile(i));
            }
            const QPointF middle = whole.center();
            // Nearest to the middle first. Ties fall to y and then x, so the tiles' order plays no
            // part in the choice.
            auto rank = [&](size_t i) {
                const QPointF p = entries[i].candidate->point;
                return std::tuple(std::hypot(p.x() - middle.x(), p.y() - middle.y()), p.y(), p.x());
            };
            std::sort(copies.begin(), copies.end(), [&](size_t a, size_t b) { return rank(a) < rank(b); });
            const bool area = entries[copies.front()].candidate->feature->type == GeomType::polygon;
            std::vector<size_t> kept{copies.front()};
            // Takes the copies outward from the middle. On a line with anchors at 0, 1, 2, 3 and 4
            // tile widths, 2 is kept, 1 and 3 are too near, and 0 and 4 are kept.
            for (size_t k = 1; k < copies.size(); ++k) {
                const size_t i = copies[k];
                const bool far =
                    !area && std::all_of(kept.begin(), kept.end(), [&](size_t j) { return apart(i, j) >= 1.5 * size; });
                if (far) kept.push_back(i);
                else skip[i] = true;
            }
        }
    }
    return skip;
}

}  // namespace

LabelFrame placeLabels(const MapTheme& theme, const std::vector<std::shared_ptr<const TileSymbols>>& tiles, double zoom,
                       qreal pixelRatio, const SpriteIndex* sprites, const QImage* atlas,
                       const std::atomic_bool* cancelled) {
    std::vector<Entry> entries;
    for (const auto& tile : tiles) {
        if (!tile) continue;
        for (const auto& c : tile->candidates) entries.push_back({&c, tile.get()});
    }
    // Later layers first; within a layer, features as the tile orders them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.candidate->layer > b.candidate->layer; });
    // The flags go by position in `entries`, so this comes after the sort and nothing may reorder
    // the entries before the loop below.
    const std::vector<bool> copies = tileCopies(entries);
    Placer placer(theme, zoom, pixelRatio, sprites, atlas);
    for (size_t i = 0; i < entries.size(); ++i) {
        // A cancelled run stops between labels and returns those placed so far, so the caller has
        // to check the flag itself to tell a partial frame from a full one.
        if (cancelled && cancelled->load(std::memory_order_relaxed)) break;
        if (!copies[i]) placer.place(*entries[i].candidate, entries[i].tile->bounds);
    }
    return placer.take();
}

}  // namespace ui::vt
