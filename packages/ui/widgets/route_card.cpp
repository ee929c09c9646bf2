/*
 * Builds a route's card from a thumbnail and a column of text lines, and paints its surface,
 * border and focus ring by hand. The child widgets are created once from the route and options, so
 * a change to either needs a new card. A mouse press starts a single-shot timer; if it runs out
 * while the card is still down, the press becomes a long press and the release no longer counts as
 * a tap. Hover and press looks come from the real pointer or from showInteraction, whichever is
 * set.
 */
#include "ui/widgets/route_card.h"

#include "ui/format/fmt.h"
#include "ui/l10n/ui_l10n_format.h"
#include "ui/map/route_thumbnail.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/guarded.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {

RouteCard::RouteCard(route_core::SavedRoute route, QWidget* parent) : RouteCard(std::move(route), Options{}, parent) {}

RouteCard::RouteCard(route_core::SavedRoute route, Options options, QWidget* parent)
    : TapSurface(parent), route_(std::move(route)), options_(std::move(options)) {
    build();
}

void RouteCard::build() {
    auto* row = new QHBoxLayout(this);
    // The border width is added so that a wider border does not eat into the padding: 13 for a
    // plain card, 14 for a selected or playing one.
    const int inset = borderWidth() + 12;
    row->setContentsMargins(inset, inset, inset, inset);
    row->setSpacing(12);
    // The thumbnail gets its own shared copies of the points, so it does not depend on the
    // lifetime of route_.
    thumbnail_ = new RouteThumbnail(std::make_shared<const std::vector<route_core::GeoPoint>>(route_.preview),
                                    std::make_shared<const std::vector<route_core::GeoPoint>>(route_.stops), this);
    row->addWidget(thumbnail_, 0, Qt::AlignVCenter);

    auto* details = new QVBoxLayout;
    details->setSpacing(3);
    details->setContentsMargins(0, 0, 0, 0);
    name_ = new ElidedLabel(nameText(), this);
    name_->setFont(AppTypography::subtitle().withSize(16).font());
    name_->setColor(AppColors::color(AppColors::ink));
    details->addWidget(name_);
    const TextStyle caption = AppTypography::caption();
    summary_ = new ElidedLabel(summaryText(), this);
    summary_->setFont(caption.font());
    summary_->setColor(AppColors::color(caption.color));
    details->addWidget(summary_);
    // Either the pill or the last-played line is created; the other pointer stays null, which
    // lastPlayedText relies on.
    if (options_.status) {
        details->addSpacing(3);
        StatusPill::Options pill;
        pill.dot = false;
        pill.height = 22;
        pill_ = new StatusPill(options_.status->text, options_.status->tone, pill, this);
        // The alignment keeps the pill at its own width instead of stretching it across the
        // column.
        details->addWidget(pill_, 0, Qt::AlignLeading);
    } else {
        lastPlayed_ = new ElidedLabel(lastPlayedOf(route_, options_.now), this);
        lastPlayed_->setFont(caption.font());
        lastPlayed_->setColor(AppColors::color(caption.color));
        details->addWidget(lastPlayed_);
    }
    row->addLayout(details, 1);

    setAccessibleName(route_.name);
    longPress_ = new QTimer(this);
    longPress_->setSingleShot(true);
    longPress_->setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    // A press that ends early stops the timer, so a quick tap never turns into a long press.
    connect(this, &QAbstractButton::released, longPress_, &QTimer::stop);
    connect(longPress_, &QTimer::timeout, this, [this] {
        if (!isDown()) return;
        // Set before the signal goes out, so hitButton already answers false if the release
        // arrives while a handler runs; QAbstractButton then drops the click.
        longPressed_ = true;
        guarded(reportArea(), [this] { emit longPressed(); });
    });
}

// A status counts like a selection here and in borderColor, so the width and the colour change
// together.
int RouteCard::borderWidth() const { return options_.selected || options_.status ? 2 : 1; }

QColor RouteCard::borderColor() const {
    return AppColors::color(options_.selected || options_.status ? AppColors::primary : AppColors::line);
}

QString RouteCard::nameText() const { return route_.name; }

QString RouteCard::summaryOf(const route_core::SavedRoute& route) {
    const QString dot = QStringLiteral(" · ");
    return Fmt::km(route.distanceMeters) + dot + Fmt::ltrText(route_core::routeFormatLabel(route.format)) + dot +
           ui::stops(UiLocalizations::current(), static_cast<long long>(route.stops.size()));
}

QString RouteCard::lastPlayedOf(const route_core::SavedRoute& route, std::optional<foundation::DateTime> now) {
    // Passing a time makes the text independent of the clock, which keeps several cards consistent
    // with each other.
    return ui::lastPlayed(UiLocalizations::current(), route.lastPlayedAt, now.value_or(foundation::DateTime::now()));
}

QString RouteCard::summaryText() const { return summaryOf(route_); }

QString RouteCard::lastPlayedText() const { return lastPlayed_ ? lastPlayed_->text() : QString(); }

void RouteCard::showInteraction(bool hovered, bool pressed) {
    // Repaints only on a real change, so callers may repeat the same state at no cost.
    if (hovered == shownHovered_ && pressed == shownPressed_) return;
    shownHovered_ = hovered;
    shownPressed_ = pressed;
    update();
}

QPainterPath RouteCard::surfaceShape() const {
    const double w = borderWidth();
    // A pen is centred on its path, so half its width goes inside: a 2 px border gives an inset of
    // 1 and a radius of 15, and its outer edge keeps the radius of 16.
    return roundedPath(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), 16 - w / 2);
}

void RouteCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath frame = surfaceShape();
    p.fillPath(frame, AppColors::color(AppColors::surface));
    if (isEnabled()) {
        // Pressed wins over hovered, so the two washes never add up; a disabled card gets neither.
        if (isDown() || shownPressed_) {
            p.fillPath(frame, AppColors::pressWash());
        } else if (hovered() || shownHovered_) {
            p.fillPath(frame, AppColors::hoverWash());
        }
    }
    p.setPen(QPen(borderColor(), borderWidth()));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);
    if (showsFocus()) {
        // The keyboard's place: a ring inside the border.
        const double inset = borderWidth() + 2.5;
        QColor ring = AppColors::color(AppColors::primary);
        ring.setAlphaF(0.55);
        p.setPen(QPen(ring, 2));
        // The radius shrinks by the inset to keep the corners concentric: a 2 px border gives an
        // inset of 4.5 and a radius of 11.5.
        p.drawPath(roundedPath(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 16 - inset));
    }
}

void RouteCard::mousePressEvent(QMouseEvent* event) {
    // Must come before the base call, which asks hitButton whether to accept the press; a flag
    // left from the last long press would reject this one.
    longPressed_ = false;
    TapSurface::mousePressEvent(event);
    // Held with the pointer only.
    if (isDown()) longPress_->start();
}

// A press held long enough is a long press, not a tap.
bool RouteCard::hitButton(const QPoint& pos) const { return !longPressed_ && TapSurface::hitButton(pos); }

void RouteCard::changeEvent(QEvent* event) {
    // A card disabled in mid-press must not report a long press later.
    if (event->type() == QEvent::EnabledChange) longPress_->stop();
    TapSurface::changeEvent(event);
}

}  // namespace ui
