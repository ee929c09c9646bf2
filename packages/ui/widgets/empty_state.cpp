/*
 * Lays out a centred placeholder block and paints a rounded icon badge. The block is built once in
 * its constructor: disc, title, body and the optional actions are stacked in one capped column,
 * and stretches around it take up the spare room. The badge keeps only its icon, tone and size,
 * and works out its geometry from the size on each paint.
 */
#include "ui/widgets/empty_state.h"

#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/paragraph_label.h"
#include "ui/widgets/style_util.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ui {
namespace {

// The icon at 28 px on a 56 px disc.
class IconDisc : public QWidget {
public:
    IconDisc(AppIcon icon, QWidget* parent) : QWidget(parent), icon_(icon) { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::color(AppColors::primaryContainer));
        p.drawEllipse(rect());
        // Inset by (56 - 28) / 2 = 14 on each side, so the icon sits in the middle of the disc.
        p.drawPixmap(14, 14, AppIcons::pixmap(icon_, 28, AppColors::color(AppColors::primary), devicePixelRatioF()));
    }

private:
    AppIcon icon_;
};

}  // namespace

EmptyState::EmptyState(AppIcon icon, const QString& title, const QString& body, QWidget* actions, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(this);
    column->setMaximumWidth(360);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    layout->addWidget(new IconDisc(icon, column), 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    title_ = new ParagraphLabel(title, AppTypography::subtitle(), column);
    title_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title_);
    layout->addSpacing(4);
    body_ = new ParagraphLabel(body, AppTypography::caption(), column);
    body_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(body_);
    // Null leaves out the gap as well as the row; otherwise the column becomes the parent and so
    // owns the widget.
    if (actions) {
        layout->addSpacing(16);
        actions->setParent(column);
        layout->addWidget(actions);
    }
    // Stretches rather than an alignment: an aligned widget gets its plain size hint, which cuts
    // the wrapped body text short.
    auto* across = new QHBoxLayout();
    across->addStretch(1);
    // With 100 parts against 1 and 1 the column takes nearly all of a narrow width. Once it
    // reaches its 360 px maximum the rest is shared by the sides: 220 px each at 800.
    across->addWidget(column, 100);
    across->addStretch(1);
    outer->addStretch(1);
    outer->addLayout(across);
    outer->addStretch(1);
}

IconBadge::IconBadge(AppIcon icon, PillTone tone, int size, QWidget* parent)
    : QWidget(parent), icon_(icon), tone_(tone), size_(size) {
    setFixedSize(size, size);
}

void IconBadge::paintEvent(QPaintEvent*) {
    const PillColors colors = pillColors(tone_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedPath(QRectF(0, 0, size_, size_), 0.28 * size_), AppColors::color(colors.background));
    // At size 40 the icon is 22 wide and starts at 9. At 36 it is 19.8, so a 20 px pixmap is drawn
    // into a 19.8 px target; the null source rectangle means the whole pixmap.
    const double iconSize = 0.55 * size_;
    const double at = (size_ - iconSize) / 2;
    p.drawPixmap(QRectF(at, at, iconSize, iconSize),
                 AppIcons::pixmap(icon_, qRound(iconSize), AppColors::color(colors.dot), devicePixelRatioF()),
                 QRectF());
}

}  // namespace ui
