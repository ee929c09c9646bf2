/*
 * Paints a sidebar row by hand: a fading fill, then the icon, the label and the focus ring. The
 * button's checked state holds the selection, and setSelected changes it and starts the fade. The
 * animation only supplies the fill's opacity and asks for repaints; at rest, painting goes by the
 * checked state alone.
 */
#include "shell/frame/sidebar_item.h"

#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/style_util.h"

#include <QPainter>
#include <QStyle>
#include <QVariantAnimation>

namespace vepra {
namespace {

constexpr int kHeight = 40;
constexpr int kInset = 12;
constexpr int kIcon = 20;
constexpr int kGap = 12;

QFont labelFont(bool selected) { return ui::AppTypography::body().withWeight(selected ? 600 : 500).font(); }

}  // namespace

SidebarItem::SidebarItem(IconFor iconFor, const QString& label, bool selected, QWidget* parent)
    : QAbstractButton(parent), iconFor_(std::move(iconFor)) {
    // A click does not toggle the row, because nextCheckState is overridden to do nothing.
    setCheckable(true);
    setChecked(selected);
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fill_ = new QVariantAnimation(this);
    fill_->setDuration(200);
    fill_->setStartValue(0.0);
    fill_->setEndValue(1.0);
    // A row created selected starts at the end of the fade, so it appears filled at once.
    fill_->setCurrentTime(selected ? 200 : 0);
    connect(fill_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void SidebarItem::setSelected(bool selected) {
    // Setting the same state again must not replay the fade.
    if (selected == isChecked()) return;
    setChecked(selected);
    // A fade still running turns round where it stands: reversed at 80 ms, it runs back from 0.4
    // to 0.
    fill_->setDirection(selected ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    fill_->start();
    update();
}

void SidebarItem::setLabel(const QString& label) {
    setText(label);
    updateGeometry();
    update();
}

QSize SidebarItem::sizeHint() const {
    // Measured in the heavier weight in both states, so selecting a row does not change its size
    // hint. A 60 px label gives 12 + 20 + 12 + 60 + 12 = 116.
    const QFontMetrics metrics(labelFont(true));
    return QSize(kInset + kIcon + kGap + metrics.horizontalAdvance(text()) + kInset, kHeight);
}

void SidebarItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const double t =
        fill_->state() == QAbstractAnimation::Running ? fill_->currentValue().toDouble() : (on ? 1.0 : 0.0);
    if (t > 0) {
        QColor fill = ui::AppColors::color(ui::AppColors::primaryContainer);
        fill.setAlphaF(t);
        p.fillPath(ui::roundedPath(QRectF(rect()), 12), fill);
    }
    const QColor ink = ui::AppColors::color(on ? ui::AppColors::primary : ui::AppColors::secondary);
    // Positions are given left to right and mirrored by visualRect: in a row 176 px wide the icon
    // starts at 12, or at 144 right to left.
    const QRect iconRect =
        QStyle::visualRect(layoutDirection(), rect(), QRect(kInset, (height() - kIcon) / 2, kIcon, kIcon));
    p.drawPixmap(iconRect, iconFor_(ink).pixmap(QSize(kIcon, kIcon), devicePixelRatioF()));
    // In that row the label gets 176 - 24 - 20 - 12 = 120 px, and longer text is elided.
    const QRect textRect = QStyle::visualRect(
        layoutDirection(), rect(), QRect(kInset + kIcon + kGap, 0, width() - 2 * kInset - kIcon - kGap, height()));
    p.setFont(labelFont(on));
    p.setPen(ink);
    const Qt::Alignment align = Qt::AlignVCenter | (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft);
    p.drawText(textRect, int(align) | Qt::TextSingleLine,
               QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, textRect.width()));
    // The ring shows only when the keyboard moved the focus, not for the focus a window starts with.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(ui::AppColors::color(ui::AppColors::primary), 1.5));
        p.setBrush(Qt::NoBrush);
        // The 1 px inset keeps the 1.5 px stroke inside the widget, and radius 11 follows the
        // fill's corner of 12.
        p.drawPath(ui::roundedPath(QRectF(rect()).adjusted(1, 1, -1, -1), 11));
    }
}

}  // namespace vepra
