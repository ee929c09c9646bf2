/*
 * Builds a note from a fixed-size icon beside a wrapping text, and paints the rounded box behind
 * them itself.
 */
#include "ui/widgets/info_note.h"

#include "ui/theme/app_icons.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/paragraph_label.h"
#include "ui/widgets/style_util.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace ui {

InfoNote::InfoNote(const QString& text, QWidget* parent) : QFrame(parent) {
    // Maximum makes the hinted height the upper limit, so a tall parent does not stretch the box.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setFixedSize(18, 18);
    icon->setPixmap(AppIcons::pixmap(AppIcon::info, 18, AppColors::color(AppColors::tertiary), devicePixelRatioF()));
    text_ = new ParagraphLabel(text, AppTypography::caption().withColor(AppColors::tertiary), this);
    row->addWidget(icon, 0, Qt::AlignTop);
    // The text takes all the width the icon leaves; aligning both to the top keeps the icon by the
    // first line when the text wraps.
    row->addWidget(text_, 1, Qt::AlignTop);
}

void InfoNote::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedPath(rect(), 12), AppColors::color(AppColors::infoBackground));
}

}  // namespace ui
