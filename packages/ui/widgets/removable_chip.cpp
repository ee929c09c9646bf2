/*
 * Builds a fixed-height pill from a row layout of optional glyph, label and optional remove
 * button, and paints the outline behind them. A click on the button is only passed on as a signal:
 * the chip neither hides nor deletes itself, so its owner has to act on it.
 */
#include "ui/widgets/removable_chip.h"

#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/style_util.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace ui {
namespace {

constexpr int kHeight = 32;

}  // namespace

RemovableChip::RemovableChip(const QString& label, Options options, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    if (options.glyph) {
        // Before the glyph and after the delete button, in the reading direction.
        setReadingMargins(row, 10, 0, options.removable ? 4 : 10, 0);
        row->setSpacing(6);
        auto* glyph = new QLabel(this);
        glyph->setFixedSize(18, 18);
        glyph->setPixmap(
            AppIcons::pixmap(*options.glyph, 18, AppColors::color(AppColors::primary), devicePixelRatioF()));
        row->addWidget(glyph);
    } else {
        setReadingMargins(row, 12, 0, options.removable ? 4 : 12, 0);
        row->setSpacing(4);
    }
    text_ = new QLabel(label, this);
    // Keeps a label that contains markup from being rendered as rich text.
    text_->setTextFormat(Qt::PlainText);
    applyTextStyle(text_, AppTypography::caption().withColor(AppColors::ink));
    row->addWidget(text_, 1);
    if (options.removable) {
        delete_ = new QToolButton(this);
        delete_->setObjectName(options.removeObjectName);
        delete_->setAutoRaise(true);
        delete_->setCursor(Qt::PointingHandCursor);
        delete_->setIcon(AppIcons::icon(AppIcon::close, 16, AppColors::color(AppColors::muted)));
        delete_->setIconSize(QSize(16, 16));
        delete_->setFixedSize(24, 24);
        delete_->setToolTip(options.removeTip);
        // Joins tip and label, so that chips sharing one tip can be told apart by a screen reader.
        delete_->setAccessibleName(options.removeTip + QLatin1Char(' ') + label);
        row->addWidget(delete_);
        connect(delete_, &QToolButton::clicked, this, &RemovableChip::deleteTapped);
    }
    setFixedHeight(kHeight);
    // The size hint is the upper limit and also the minimum hint, so a layout neither stretches
    // nor squeezes the chip.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QString RemovableChip::label() const { return text_->text(); }

QSize RemovableChip::sizeHint() const { return QSize(layout()->sizeHint().width(), kHeight); }

void RemovableChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(AppColors::color(AppColors::lineStrong), 1));
    painter.setBrush(AppColors::color(AppColors::surface));
    // Half the height as radius makes the ends semicircles: 32 less the two half-pixel insets is
    // 31, so 15.5.
    painter.drawPath(roundedPath(box, box.height() / 2));
}

}  // namespace ui
