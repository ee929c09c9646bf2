/*
 * Wraps plain text to a width, cuts it after a set number of lines and paints the result.
 * Measuring and painting both go through clampLines with the widget's font, so the height reported
 * to the layout matches the lines drawn. Nothing is cached: the lines are worked out again for
 * each size query and each paint.
 */
#include "shell/frame/clamped_text.h"

#include "ui/widgets/style_util.h"

#include <QAccessible>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <cmath>

namespace vepra {

QStringList clampLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    if (text.isEmpty() || maxLines <= 0) return lines;
    width = std::max(width, 1);
    QString flowing = text;
    // QTextLayout breaks at the line separator, not at a newline. Swapping one character for one
    // keeps the offsets valid.
    flowing.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flowing, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const int start = line.textStart();
        const int end = start + line.textLength();
        // With maxLines 2, the second line takes this branch only if text remains after it; text
        // ending exactly there is kept without an ellipsis.
        if (static_cast<int>(lines.size()) + 1 == maxLines && end < flowing.size()) {
            // The last line that may show, with text after it: the rest on one line, cut.
            QString rest = flowing.mid(start);
            // The remainder is drawn as one line, so its forced breaks become spaces.
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        QString piece = flowing.mid(start, end - start);
        // A line's length includes the separator that ended it, which must not be drawn.
        piece.remove(QChar::LineSeparator);
        lines << piece;
        if (static_cast<int>(lines.size()) == maxLines) break;
    }
    layout.endLayout();
    return lines;
}

ClampedText::ClampedText(int maxLines, const ui::TextStyle& style, QWidget* parent)
    : QWidget(parent), maxLines_(maxLines), style_(style) {
    setFont(style_.font());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedText::setText(const QString& text) {
    // Unchanged text skips the relayout and repaint.
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ClampedText::setColor(QRgb color) {
    // Colour does not affect measuring, so a repaint is enough.
    style_.color = color;
    update();
}

// Rounded up to whole pixels so the total height loses nothing when cast to int: 13 at 1.5 gives
// 20, and three lines give 60.
double ClampedText::lineHeight() const { return std::ceil(style_.size * style_.lineHeight); }

QStringList ClampedText::linesFor(int width) const { return clampLines(text_, font(), width, maxLines_); }

int ClampedText::heightForWidth(int width) const {
    return static_cast<int>(lineHeight() * static_cast<double>(linesFor(width).size()));
}

QSize ClampedText::sizeHint() const {
    // The unwrapped width plus a spare pixel against rounding, capped at 360; longer text wraps.
    const int width = std::min(360, static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_))) + 1);
    return QSize(width, heightForWidth(width));
}

// Zero width lets a layout shrink the widget, while the height follows the wrapping at its current
// width.
QSize ClampedText::minimumSizeHint() const { return QSize(0, heightForWidth(std::max(width(), 1))); }

void ClampedText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
}

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Forces full opacity, whatever alpha the style colour carries.
    painter.setPen(QColor::fromRgb(style_.color | 0xFF000000u));
    painter.setFont(font());
    const double step = lineHeight();
    // Each line reads in the text's own direction, so a Latin name is cut at its own end; the lines
    // still start at the widget's leading edge.
    const Qt::Alignment align = ui::leadingEdge(layoutDirection()) | Qt::AlignVCenter;
    const Qt::LayoutDirection own = ui::ownDirection(text_, layoutDirection());
    double y = 0;
    for (const QString& line : linesFor(width())) {
        QTextOption option(align);
        option.setTextDirection(own);
        option.setWrapMode(QTextOption::NoWrap);
        painter.drawText(QRectF(0, y, width(), step), line, option);
        y += step;
    }
}

}  // namespace vepra
