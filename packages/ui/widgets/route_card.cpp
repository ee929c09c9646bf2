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
    : QWidget(parent), route_(std::move(route)), options_(std::move(options)) {
    build();
}

void RouteCard::build() {
    auto* row = new QHBoxLayout(this);
    const int inset = borderWidth() + 12;
    row->setContentsMargins(inset, inset, inset, inset);
    row->setSpacing(12);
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
    if (options_.status) {
        details->addSpacing(3);
        StatusPill::Options pill;
        pill.dot = false;
        pill.height = 22;
        pill_ = new StatusPill(options_.status->text, options_.status->tone, pill, this);
        details->addWidget(pill_, 0, Qt::AlignLeading);
    } else {
        lastPlayed_ = new ElidedLabel(lastPlayedOf(route_, options_.now), this);
        lastPlayed_->setFont(caption.font());
        lastPlayed_->setColor(AppColors::color(caption.color));
        details->addWidget(lastPlayed_);
    }
    row->addLayout(details, 1);

    setAccessibleName(route_.name);
    setCursor(Qt::PointingHandCursor);
    longPress_ = new QTimer(this);
    longPress_->setSingleShot(true);
    longPress_->setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    connect(longPress_, &QTimer::timeout, this, [this] {
        if (!pressed_) return;
        longPressed_ = true;
        guarded("routes", [this] { emit longPressed(); });
    });
}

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

QString RouteCard::lastPlayedOf(const route_core::SavedRoute& route, std::optional<route_core::DateTime> now) {
    return ui::lastPlayed(UiLocalizations::current(), route.lastPlayedAt, now.value_or(route_core::DateTime::now()));
}

QString RouteCard::summaryText() const { return summaryOf(route_); }

QString RouteCard::lastPlayedText() const { return lastPlayed_ ? lastPlayed_->text() : QString(); }

void RouteCard::showInteraction(bool hovered, bool pressed) {
    if (hovered == hovered_ && pressed == pressed_) return;
    hovered_ = hovered;
    pressed_ = pressed;
    update();
}

void RouteCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = borderWidth();
    const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    const QPainterPath frame = roundedPath(r, 16 - w / 2);
    p.fillPath(frame, AppColors::color(AppColors::surface));
    if (isEnabled()) {
        if (pressed_) p.fillPath(frame, QColor(14, 17, 22, 22));
        else if (hovered_) p.fillPath(frame, QColor(14, 17, 22, 10));
    }
    p.setPen(QPen(borderColor(), w));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);
}

void RouteCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    longPressed_ = false;
    longPress_->start();
    update();
}

void RouteCard::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    longPress_->stop();
    update();
    if (!longPressed_ && rect().contains(event->position().toPoint())) {
        guarded("routes", [this] { emit tapped(); });
    }
}

void RouteCard::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        pressed_ = false;
        longPress_->stop();
    }
    QWidget::changeEvent(event);
}

void RouteCard::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void RouteCard::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

}  // namespace ui
