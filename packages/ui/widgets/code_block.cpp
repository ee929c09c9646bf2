/*
 * Shows one command in a dark box that scrolls sideways, with a copy button fixed beside the
 * scrolling part. The label carries the vertical padding itself, so its size hint is the full
 * height the text needs. fitHeight turns that hint into the scroll area's height and runs again on
 * each resize, since the width decides whether room for a scroll bar is needed.
 */
#include "ui/widgets/code_block.h"

#include "ui/l10n/ui_localizations.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/style_util.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace ui {

CodeBlock::CodeBlock(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    // Children inherit the direction, so the button stays on the right on a Persian page too.
    setLayoutDirection(Qt::LeftToRight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 0, 0);
    row->setSpacing(0);
    auto* label = label_ = new QLabel(text, this);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    const TextStyle style = AppTypography::code();
    label->setFont(style.font());
    // The style's line height, its extra space split above and below the glyphs.
    const int line = int(std::lround(style.font().pixelSize() * style.lineHeight));
    // Clamped at zero for a font taller than its line. A line of 21 over glyphs of 18 leaves 3
    // extra: 1 goes above and 2 below, so the odd pixel is kept and the label is 13 + 18 + 14 = 45
    // high.
    const int extra = std::max(0, line - QFontMetrics(label->font()).height());
    label->setContentsMargins(0, kPadY + extra / 2, 0, kPadY + extra - extra / 2);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, AppColors::color(AppColors::white));
    p.setColor(QPalette::Highlight, AppColors::color(AppColors::primary));
    p.setColor(QPalette::HighlightedText, AppColors::color(AppColors::white));
    label->setPalette(p);
    label->setObjectName(QStringLiteral("codeText"));
    auto* scroll = scroll_ = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(label);
    // Lets a short label fill the viewport, while a long one keeps its minimum width and scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Not needed, because fitHeight makes the area as tall as the label.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    // A thin light bar on the dark box, below the text's padding.
    scroll->horizontalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:horizontal { height: 6px; background: transparent; margin: 0px 0px 2px 0px; }"
        "QScrollBar::handle:horizontal { background: rgba(255, 255, 255, 90); border-radius: 2px; min-width: 24px; }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; }"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }"));
    row->addWidget(scroll, 1);
    copy_ = new QToolButton(this);
    copy_->setIcon(AppIcons::icon(AppIcon::copy, 18, AppColors::color(AppColors::copyIcon)));
    copy_->setIconSize(QSize(18, 18));
    copy_->setFixedSize(44, 44);
    copy_->setAutoRaise(true);
    copy_->setCursor(Qt::PointingHandCursor);
    copy_->setToolTip(pick(UiLocalizations::current(), QStringLiteral("Copy command"), QStringLiteral("کپی فرمان")));
    // The button shows only an icon, so assistive tools need the name.
    copy_->setAccessibleName(copy_->toolTip());
    copy_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; border-radius: 22px; }"
                       "QToolButton:hover { background: rgba(255, 255, 255, 28); }"));
    row->addWidget(copy_, 0, Qt::AlignVCenter);
    connect(copy_, &QToolButton::clicked, this, &CodeBlock::copy);
    // Comes last because it reads the label, the scroll area and the button.
    fitHeight();
}

void CodeBlock::fitHeight() {
    // A box 344 wide leaves 344 - 12 - 44 = 288 for the text; a label wanting 289 gets the bar's
    // height added below it.
    const int available = width() - layout()->contentsMargins().left() - copy_->width();
    const bool wider = label_->sizeHint().width() > available;
    scroll_->setFixedHeight(label_->sizeHint().height() +
                            (wider ? scroll_->horizontalScrollBar()->sizeHint().height() : 0));
}

void CodeBlock::resizeEvent(QResizeEvent*) { fitHeight(); }

void CodeBlock::copy() {
    // The message area and the language are taken before the clipboard is touched.
    QPointer<MessageArea> area = MessageArea::of(this);
    const QString copied = pick(UiLocalizations::current(), QStringLiteral("Copied"), QStringLiteral("کپی شد"));
    // The text is copied even when no message area was found; only the notice is skipped then. The
    // copy comes from text_, so a partial selection in the label has no effect on it.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text_);
    if (area) area->showMessage(copied, std::chrono::seconds(2));
}

void CodeBlock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedPath(rect(), 12), AppColors::color(AppColors::ink));
}

}  // namespace ui
