#include "ui/map/vector/round_lines.h"

#include <algorithm>
#include <cmath>

namespace ui::vt {

namespace {

double clampUnit(double v) { return std::clamp(v, 0.0, 1.0); }

// One segment of a join, from `from` along `unit` for `length` device px.
struct JoinSide {
    QPointF from, unit;
    double length = 0;

    JoinSide(QPointF a, QPointF b) : from(a) {
        const QPointF d = b - a;
        length = std::sqrt(d.x() * d.x() + d.y() * d.y());
        unit = length > 0 ? d / length : QPointF(1, 0);
    }
    // The distance from `c` to the segment, and how much of the pixel centred there the
    // flat-ended band of half width `r` along the segment covers, estimated across and along it apart.
    void measure(QPointF c, double r, double& distance, double& cover) const {
        const QPointF d = c - from;
        const double along = d.x() * unit.x() + d.y() * unit.y();
        const double across = std::fabs(d.x() * unit.y() - d.y() * unit.x());
        if (along < 0) distance = std::sqrt(d.x() * d.x() + d.y() * d.y());
        else if (along > length) distance = std::sqrt((along - length) * (along - length) + across * across);
        else distance = across;
        cover = clampUnit(std::min(r + 0.5 - across, 2 * r)) *
                clampUnit(std::min({along + 0.5, length - along + 0.5, length}));
    }
};

QRgb blendOver(QRgb colour, QRgb under, double cover) {
    const uint a = uint(cover * 256);
    const auto mix = [&](int shift) {
        return ((((colour >> shift) & 0xff) * a + ((under >> shift) & 0xff) * (256 - a)) >> 8) << shift;
    };
    return mix(24) | mix(16) | mix(8) | mix(0);
}

}  // namespace

bool RoundLines::suits(const QPen& pen, qreal pixelRatio) {
    return pen.style() == Qt::SolidLine && pen.joinStyle() == Qt::RoundJoin && pen.color().alpha() == 255 &&
           pen.widthF() * pixelRatio > 1;
}

void RoundLines::add(QPainter& painter, QImage& image, const QPen& pen, const std::vector<std::vector<QPointF>>& parts,
                     const QTransform& t, bool close, const QRectF& reach) {
    if (pen != pen_) {
        flush(painter, image);
        pen_ = pen;
    }
    const double r = pen.widthF() / 2;
    const bool roundEnds = pen.capStyle() == Qt::RoundCap, squareEnds = pen.capStyle() == Qt::SquareCap;
    const auto inReach = [&](QPointF a, QPointF b) {
        return std::max(a.x(), b.x()) >= reach.left() && std::min(a.x(), b.x()) <= reach.right() &&
               std::max(a.y(), b.y()) >= reach.top() && std::min(a.y(), b.y()) <= reach.bottom();
    };
    for (const auto& part : parts) {
        // Repeated points make no segment and no join.
        points_.clear();
        for (const QPointF& q : part) {
            const QPointF m = t.map(q);
            if (points_.empty() || m != points_.back()) points_.push_back(m);
        }
        bool ring = close;
        if (ring && points_.size() > 1 && points_.front() != points_.back()) points_.push_back(points_.front());
        if (ring && points_.size() < 4) ring = false;  // a ring of two points is a line there and back
        const size_t n = points_.size();
        if (n < 2) continue;
        for (size_t i = 1; i < n; ++i) {
            QPointF a = points_[i - 1], b = points_[i];
            if (squareEnds && !ring) {
                // A square end reaches half the width past its point.
                const QPointF unit = (b - a) / QLineF(a, b).length() * r;
                if (i == 1) a -= unit;
                if (i + 1 == n) b += unit;
            }
            if (inReach(a, b)) bands_.emplace_back(a, b);
        }
        // A ring joins at every point, its first and last being one; a line at its inner points,
        // and its ends are round when its caps are.
        const size_t first = ring ? 1 : 0;
        for (size_t i = first; i < n; ++i) {
            Join join;
            join.at = points_[i];
            if (!reach.contains(join.at)) continue;
            if (ring) {
                join.before = points_[i - 1];
                join.after = points_[i + 1 < n ? i + 1 : 1];
                join.hasBefore = join.hasAfter = true;
            } else {
                join.hasBefore = i > 0;
                join.hasAfter = i + 1 < n;
                if (join.hasBefore) join.before = points_[i - 1];
                if (join.hasAfter) join.after = points_[i + 1];
                if ((!join.hasBefore || !join.hasAfter) && !roundEnds) continue;
            }
            joins_.push_back(join);
        }
    }
}

void RoundLines::flush(QPainter& painter, QImage& image) {
    if (bands_.empty() && joins_.empty()) return;
    // The discs are blended into the image's own pixels.
    Q_ASSERT(image.format() == QImage::Format_ARGB32_Premultiplied);
    Q_ASSERT(painter.device() == &image && painter.worldTransform().isIdentity());
    QPen flat = pen_;
    flat.setCapStyle(Qt::FlatCap);
    painter.setPen(flat);
    painter.drawLines(bands_.data(), int(bands_.size()));
    painter.setPen(Qt::NoPen);

    // The discs, in device pixels. Each pixel is to be covered as far as the whole stroke there
    // covers it (from its centre's distance to the join's segments); its bands covered some of it.
    const double dpr = image.devicePixelRatio();
    const double r = pen_.widthF() / 2 * dpr;
    const QRgb colour = pen_.color().rgba();
    const int w = image.width(), h = image.height();
    const auto bytes = image.bytesPerLine();
    uchar* bits = image.bits();
    for (const Join& join : joins_) {
        const QPointF at = join.at * dpr;
        const JoinSide before(join.before * dpr, at), after(at, join.after * dpr);
        const int x0 = std::max(0, int(std::floor(at.x() - r - 1))), x1 = std::min(w - 1, int(std::ceil(at.x() + r)));
        const int y0 = std::max(0, int(std::floor(at.y() - r - 1))), y1 = std::min(h - 1, int(std::ceil(at.y() + r)));
        for (int y = y0; y <= y1; ++y) {
            auto* line = reinterpret_cast<QRgb*>(bits + y * bytes);
            for (int x = x0; x <= x1; ++x) {
                const QPointF c(x + 0.5, y + 0.5);
                const double dx = c.x() - at.x(), dy = c.y() - at.y();
                double distance = std::sqrt(dx * dx + dy * dy);
                if (distance >= r + 0.5) continue;
                double uncovered = 1;
                for (const auto& [side, present] :
                     {std::pair{&before, join.hasBefore}, std::pair{&after, join.hasAfter}}) {
                    if (!present) continue;
                    double d, cover;
                    side->measure(c, r, d, cover);
                    distance = std::min(distance, d);
                    uncovered *= 1 - cover;
                }
                if (uncovered <= 0) continue;
                // The share of the pixel the whole stroke covers, from its centre's distance to it.
                const double stroke = clampUnit(r + 0.5 - distance);
                const double cover = clampUnit((stroke - (1 - uncovered)) / uncovered);
                if (cover <= 0) continue;
                line[x] = cover >= 1 ? colour : blendOver(colour, line[x], cover);
            }
        }
    }
    bands_.clear();
    joins_.clear();
}

}  // namespace ui::vt
