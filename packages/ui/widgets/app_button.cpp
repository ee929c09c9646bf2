/*
 * Paints a push button's icon and label as one centred group and sizes the button to match.
 * Painting and iconRect() both take their rectangles from parts(), which asks the style for the
 * contents area and hands it to layOut(). The gap comes from textGap(), which scans the icon's
 * pixels and keeps the result until the icon, its size or the direction changes. Compact mode
 * drops the label from painting and size hints, while text() stays set.
 */
#include "ui/widgets/app_button.h"

#include <QHelpEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolTip>

#include <algorithm>

namespace ui {

AppButton::AppButton(QWidget* parent) : QPushButton(parent) {}
AppButton::AppButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}
AppButton::AppButton(const QIcon& icon, const QString& text, QWidget* parent) : QPushButton(icon, text, parent) {}

// With contents 100 by 40, a 16 by 16 icon, a 50 px text and a gap of 4, the group is 70 wide and
// starts at 15. Left to right the icon is at 15 and the text at 35; right to left the text is at
// 15 and the icon at 69. Only the text gives way when room is short, down to a width of 0.
AppButton::Parts AppButton::layOut(const QRect& contents, QSize icon, int textWidth, Qt::LayoutDirection direction,
                                   int gap) {
    const int room = std::max(0, contents.width() - icon.width() - gap);
    const int text = std::clamp(textWidth, 0, room);
    const int group = icon.width() + gap + text;
    const int left = contents.x() + (contents.width() - group) / 2;
    const int iconTop = contents.y() + (contents.height() - icon.height()) / 2;
    Parts parts;
    if (direction == Qt::RightToLeft) {
        parts.text = QRect(left, contents.y(), text, contents.height());
        parts.icon = QRect(QPoint(left + text + gap, iconTop), icon);
    } else {
        parts.icon = QRect(QPoint(left, iconTop), icon);
        parts.text = QRect(left + icon.width() + gap, contents.y(), text, contents.height());
    }
    return parts;
}

AppButton::Parts AppButton::parts(const QStyleOptionButton& option) const {
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // One pixel more than the advance: the text's last glyph may overhang it.
    return layOut(contents, option.iconSize, option.fontMetrics.horizontalAdvance(option.text) + 1, option.direction,
                  textGap(option));
}

int AppButton::textGap() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    return textGap(option);
}

// Without an icon to measure, Qt's own gap is the answer. Otherwise the empty columns beside the
// text are taken off kInkGap: 3 empty columns leave a gap of 5, and 8 or more leave 0.
int AppButton::textGap(const QStyleOptionButton& option) const {
    if (option.icon.isNull() || option.iconSize.isEmpty()) return kIconGap;
    const qint64 key = option.icon.cacheKey();
    if (!margin_ || margin_->icon != key || margin_->size != option.iconSize ||
        margin_->direction != option.direction) {
        const double ratio = devicePixelRatioF();
        const QImage image =
            option.icon.pixmap(option.iconSize, ratio).toImage().convertToFormat(QImage::Format_ARGB32);
        // Counted from the side that faces the text: the icon's right left to right.
        const bool fromRight = option.direction != Qt::RightToLeft;
        int empty = 0;
        for (; empty < image.width(); ++empty) {
            const int x = fromRight ? image.width() - 1 - empty : empty;
            bool drawn = false;
            // Alpha up to 0x40 counts as empty, so a faint smoothed edge does not pass for the
            // drawn part.
            for (int y = 0; y < image.height() && !drawn; ++y) drawn = qAlpha(image.pixel(x, y)) > 0x40;
            if (drawn) break;
        }
        // The image is in device pixels, so the count is divided back: 6 empty columns at a ratio
        // of 2 are 3 in layout units.
        margin_ = Margin{key, option.iconSize, option.direction, int(empty / ratio)};
    }
    return std::max(0, kInkGap - margin_->columns);
}

QSize AppButton::labelledSizeHint() const {
    QSize hint = QPushButton::sizeHint();
    // Qt's hint counts its own gap; a wider one takes its room beside it.
    if (!icon().isNull() && !text().isEmpty()) hint.rwidth() += std::max(0, textGap() - kIconGap);
    return hint;
}

// Both size hints depend on the flag, so the layout is told as well as the painting.
void AppButton::setCompact(bool compact) {
    if (compact == compact_) return;
    compact_ = compact;
    updateGeometry();
    update();
}

QSize AppButton::sizeHint() const {
    if (!iconOnly()) return labelledSizeHint();
    QStyleOptionButton option;
    initStyleOption(&option);
    // The label is cleared so that the style adds its padding and borders around the icon alone.
    option.text.clear();
    const QSize content = option.iconSize;
    return style()
        ->sizeFromContents(QStyle::CT_PushButton, &option, content, this)
        .expandedTo(QSize(content.height(), 0));
}

// With the label shown, the minimum is at least the full labelled size, so a layout respecting it
// does not cut the text; compact mode is what lets the button become narrower.
QSize AppButton::minimumSizeHint() const {
    return iconOnly() ? sizeHint() : QPushButton::minimumSizeHint().expandedTo(labelledSizeHint());
}

bool AppButton::event(QEvent* event) {
    // The hidden label is what the pointer is told, unless a tooltip of its own was set.
    if (event->type() == QEvent::ToolTip && iconOnly() && toolTip().isEmpty()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        return true;
    }
    return QPushButton::event(event);
}

QRect AppButton::iconRect() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    return parts(option).icon;
}

void AppButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (iconOnly()) option.text.clear();
    // With only an icon, only a text, or a menu arrow to place, the style draws the whole button
    // itself.
    if (option.icon.isNull() || option.text.isEmpty() || (option.features & QStyleOptionButton::HasMenu)) {
        p.drawControl(QStyle::CE_PushButton, option);
        return;
    }
    // The frame and fill as the style sheet has them, then the group, then the focus frame.
    p.drawControl(QStyle::CE_PushButtonBevel, option);
    const Parts group = parts(option);

    // Disabled goes before focus, and a checked button takes the icon's On picture.
    QIcon::Mode mode = (option.state & QStyle::State_Enabled) ? QIcon::Normal : QIcon::Disabled;
    if (mode == QIcon::Normal && (option.state & QStyle::State_HasFocus)) mode = QIcon::Active;
    const QIcon::State state = (option.state & QStyle::State_On) ? QIcon::On : QIcon::Off;
    p.drawPixmap(group.icon.topLeft(), option.icon.pixmap(option.iconSize, devicePixelRatioF(), mode, state));

    // The text alone, through the style, so that it takes the style sheet's colour for the state.
    QStyleOptionButton label(option);
    // With the icon left in, the style would draw it a second time and shift the text to make
    // room.
    label.icon = QIcon();
    label.rect = group.text;
    p.drawControl(QStyle::CE_PushButtonLabel, label);

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

}  // namespace ui
