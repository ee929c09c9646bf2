/*
 * Draws a selectable chip with an optional icon, value and dashed border. A click is passed on as
 * tapped; the selected look changes only through setSelected(), which runs selection_ between 0
 * and 1 while fill and border are mixed from it. sizeHint() and paintEvent() add up the same
 * insets, gaps and font widths, so a change to one needs the same change in the other.
 */
#include "ui/widgets/app_chip.h"

#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/guarded.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ui {
namespace {

constexpr int kMinWidth = 44;
constexpr int kHeight = 36;
constexpr int kInset = 12;
constexpr int kIconSize = 16;
constexpr int kGap = 6;

}  // namespace

// Cuts the first subpath of the outline into the stretches dashes() gives, as separate open lines.
// An outline without a segment gives an empty path.
QPainterPath AppChip::dashedOutline(const QPainterPath& outline) {
    // Walked along the flattened outline once: asking the curved path for each point measures
    // it from its start every time, milliseconds for one chip.
    const QList<QPolygonF> polygons = outline.toSubpathPolygons();
    QPainterPath out;
    if (polygons.isEmpty() || polygons.front().size() < 2) return out;
    const QPolygonF& line = polygons.front();
    // run[i] is the distance along the line from its start to point i, so it never falls and its
    // last entry is the whole length.
    std::vector<double> run(static_cast<std::size_t>(line.size()), 0.0);
    for (qsizetype i = 1; i < line.size(); ++i)
        run[static_cast<std::size_t>(i)] = run[static_cast<std::size_t>(i - 1)] + QLineF(line[i - 1], line[i]).length();
    qsizetype at = 0;  // the segment from line[at] to line[at + 1]
    // Finds the point at distance d by interpolating within its segment. The index only moves
    // forward, so calls must come with distances that do not decrease, as the dashes do. A segment
    // of zero length yields its start instead of a division by zero.
    auto pointAt = [&](double d) {
        while (at + 2 < line.size() && run[static_cast<std::size_t>(at + 1)] < d) ++at;
        const double from = run[static_cast<std::size_t>(at)], to = run[static_cast<std::size_t>(at + 1)];
        const double t = to > from ? std::clamp((d - from) / (to - from), 0.0, 1.0) : 0.0;
        return line[at] + (line[at + 1] - line[at]) * t;
    };
    for (auto [from, to] : dashes(run.back())) {
        out.moveTo(pointAt(from));
        // Corners inside the dash are kept so that it follows the curve. With points at 0, 2 and
        // 12, the dash from 0 to 4 goes through the point at 2 and ends a fifth into the second
        // segment.
        for (qsizetype k = at + 1; k < line.size() && run[static_cast<std::size_t>(k)] < to; ++k) out.lineTo(line[k]);
        out.lineTo(pointAt(to));
    }
    return out;
}

AppChip::AppChip(const QString& label, QWidget* parent) : AppChip(label, Options{}, parent) {}

AppChip::AppChip(const QString& label, Options options, QWidget* parent)
    : QAbstractButton(parent), label_(label), options_(std::move(options)) {
    setCheckable(true);
    setChecked(options_.selected);
    // Set directly, so a chip created as selected shows that at once, without an animation.
    selection_ = options_.selected ? 1 : 0;
    setText(label);
    // The button text holds the label alone, so the value has to be added here for a screen reader
    // to get it.
    setAccessibleName(options_.value ? label + u' ' + *options_.value : label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(200);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        selection_ = v.toDouble();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] { guarded(options_.reportArea, [this] { emit tapped(); }); });
}

void AppChip::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractButton::changeEvent(event);
}

void AppChip::setSelected(bool selected) {
    if (options_.selected == selected) return;
    options_.selected = selected;
    setChecked(selected);
    animation_->stop();
    // Starts from where the last run stopped: a chip switched back at 0.4 fades from 0.4 to 0
    // without a jump.
    animation_->setStartValue(selection_);
    animation_->setEndValue(selected ? 1.0 : 0.0);
    animation_->start();
}

QFont AppChip::labelFont() const { return AppTypography::body().withSize(14).withWeight(500).font(); }
QFont AppChip::valueFont() const { return AppTypography::code().font(); }

// A 40 px label with an icon needs 24 + 40 + 16 + 6 = 86 px, and a 30 px value adds 36 more. A
// bare 10 px label comes to 34 and is raised to 44. Rounding up keeps fractional text widths from
// being cut.
QSize AppChip::sizeHint() const {
    double w = kInset * 2 + QFontMetricsF(labelFont()).horizontalAdvance(label_);
    if (options_.icon) w += kIconSize + kGap;
    if (options_.value) w += kGap + QFontMetricsF(valueFont()).horizontalAdvance(*options_.value);
    return QSize(std::max(kMinWidth, static_cast<int>(std::ceil(w))), kHeight);
}

QColor AppChip::fillColor() const {
    return mix(AppColors::color(AppColors::surface), AppColors::color(AppColors::primaryContainer), selection_);
}
QColor AppChip::borderColor() const {
    return mix(AppColors::color(AppColors::lineStrong), AppColors::color(AppColors::primary), selection_);
}
// Follows the selected flag, not the animation, so the label changes colour at once while the fill
// fades. A dashed chip keeps one label colour in both states.
QColor AppChip::labelColor() const {
    if (options_.dashed) return AppColors::color(AppColors::secondary);
    return AppColors::color(options_.selected ? AppColors::primaryPressed : AppColors::ink);
}
QColor AppChip::valueColor() const {
    return AppColors::color(options_.selected ? AppColors::primaryPressed : AppColors::muted);
}

// Steps of 7 with 4 drawn, the last dash cut at the end: a length of 16 gives 0 to 4, 7 to 11 and
// 14 to 16. A length of 0 gives none.
std::vector<std::pair<double, double>> AppChip::dashes(double length) {
    std::vector<std::pair<double, double>> out;
    for (double start = 0; start < length; start += 7) out.emplace_back(start, std::min(start + 4, length));
    return out;
}

void AppChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so that the 1 px border drawn along this edge covers whole pixels and is
    // not blurred over two.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath stadium = roundedPath(outer, outer.height() / 2);
    p.fillPath(stadium, fillColor());
    if (isDown() && isEnabled()) p.fillPath(stadium, AppColors::color(AppColors::ink, 20));
    else if (underMouse() && isEnabled()) p.fillPath(stadium, AppColors::hoverWash());
    p.setPen(QPen(borderColor(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(stadium);
    if (options_.dashed) {
        // White first to hide the solid border, then 4 px dashes every 7 px along the outline.
        p.setPen(QPen(AppColors::color(AppColors::white), 1.5));
        p.drawPath(stadium);
        // Qt's default square cap would add half a pixel to both ends of a dash, making it 5 px
        // long and the space 2.
        p.setPen(QPen(AppColors::color(AppColors::lineStrong), 1, Qt::SolidLine, Qt::FlatCap));
        p.drawPath(dashedOutline(stadium));
    }
    // Content, mirrored when right to left.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double h = height();
    double x = kInset;
    // Hands out the next w pixels from the reading side and moves x past them. In a chip 86 wide,
    // the 16 px icon at x = 12 lands at 12 left to right and at 86 - 12 - 16 = 58 right to left.
    auto take = [&](double w) {
        QRectF r(rtl ? width() - x - w : x, 0, w, h);
        x += w;
        return r;
    };
    if (options_.icon) {
        QRectF r = take(kIconSize);
        p.drawPixmap(
            QPointF(r.left(), (h - kIconSize) / 2),
            AppIcons::pixmap(*options_.icon, kIconSize, AppColors::color(AppColors::secondary), devicePixelRatioF()));
        x += kGap;
    }
    p.setLayoutDirection(layoutDirection());
    p.setFont(labelFont());
    p.setPen(labelColor());
    p.drawText(take(QFontMetricsF(labelFont()).horizontalAdvance(label_)), Qt::AlignCenter, label_);
    if (options_.value) {
        x += kGap;
        p.setFont(valueFont());
        p.setPen(valueColor());
        p.drawText(take(QFontMetricsF(valueFont()).horizontalAdvance(*options_.value)), Qt::AlignCenter,
                   *options_.value);
    }
}

}  // namespace ui
