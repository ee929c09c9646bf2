/*
 * Measures and paints wrapped text with a line distance of its own. One routine, layOut, places
 * the lines both for counting and for painting, so the height a layout is told matches what is
 * drawn. The size hints take their width from QLabel and their height from heightForWidth, which
 * multiplies the line count by the line box. Counts and QLabel's hints are cached beside the
 * properties they depend on and checked against them at each use, so no setter has to clear them.
 */
#include "ui/widgets/paragraph_label.h"

#include "ui/widgets/style_util.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace ui {

ParagraphLabel::ParagraphLabel(const QString& text, const TextStyle& style, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setStyle(style);
}

void ParagraphLabel::setStyle(const TextStyle& style) {
    lineHeight_ = style.lineHeight;
    applyTextStyle(this, style);
    // A new line height with the same font changes nothing QLabel knows of, so the layout and the
    // painting are asked for here.
    updateGeometry();
    update();
}

double ParagraphLabel::lineBox() const {
    const double natural = QFontMetricsF(font()).height();
    // Never less than the font's own height, so lines cannot overlap: size 16 at 1.5 gives 24, but
    // size 16 at 1.0 with a natural height of 19 stays at 19.
    return std::max(natural, font().pixelSize() * lineHeight_);
}

int ParagraphLabel::layOut(QTextLayout& layout, double width) const {
    layout.setFont(font());
    layout.setText(text());
    // Left means the start: the right edge in a right-to-left paragraph, as QLabel has it.
    QTextOption option(QStyle::visualAlignment(layoutDirection(), alignment()));
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    const QFontMetricsF metrics(font());
    const double box = lineBox();
    // Half the extra space above the glyphs, half below.
    const double baseline = (box - metrics.height()) / 2 + metrics.ascent();
    int index = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine(), ++index) {
        // The margins may leave a narrow label no width or a negative one.
        line.setLineWidth(std::max(1.0, width));
        // Subtracting the line's own ascent keeps baselines evenly spaced even where a fallback
        // font makes one line taller. With a box of 24, a font height of 20 and an ascent of 15,
        // the baseline is 17 and the lines start at 2, 26 and 50.
        line.setPosition(QPointF(0, index * box + baseline - line.ascent()));
    }
    layout.endLayout();
    return std::max(1, index);
}

int ParagraphLabel::lineCount(int width) const {
    // The line height is not compared: it moves lines apart but does not change where they break.
    if (counted_.text != text() || counted_.font != font() || counted_.direction != layoutDirection() ||
        counted_.alignment != alignment()) {
        counted_ = Counted{text(), font(), layoutDirection(), alignment(), {}};
    }
    for (const auto& [w, lines] : counted_.lines) {
        if (w == width) return lines;
    }
    QTextLayout layout;
    const int lines = layOut(layout, width);
    // Eight widths are kept, and the one laid out first makes room for a ninth.
    if (counted_.lines.size() >= 8) counted_.lines.erase(counted_.lines.begin());
    counted_.lines.emplace_back(width, lines);
    return lines;
}

int ParagraphLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right() - 2 * margin();
    // Rounded up once for the whole text, not per line: three lines of 19.6 take 59, not 60.
    return int(std::ceil(lineCount(inner) * lineBox())) + m.top() + m.bottom() + 2 * margin();
}

const ParagraphLabel::Hinted& ParagraphLabel::hints() const {
    if (!hinted_ || hinted_->text != text() || hinted_->font != font() || hinted_->direction != layoutDirection() ||
        hinted_->alignment != alignment() || hinted_->contents != contentsMargins() || hinted_->margin != margin() ||
        hinted_->indent != indent() || hinted_->wrap != wordWrap() || hinted_->minimumWidth != minimumWidth() ||
        hinted_->maximumWidth != maximumWidth()) {
        hinted_ = Hinted{
            text(),   font(),     layoutDirection(), alignment(),    contentsMargins(),  margin(),
            indent(), wordWrap(), minimumWidth(),    maximumWidth(), QLabel::sizeHint(), QLabel::minimumSizeHint()};
    }
    return *hinted_;
}

QSize ParagraphLabel::sizeHint() const {
    const QSize plain = hints().size;
    return QSize(plain.width(), heightForWidth(plain.width()));
}

QSize ParagraphLabel::minimumSizeHint() const {
    const QSize plain = hints().minimum;
    return QSize(plain.width(), heightForWidth(plain.width()));
}

void ParagraphLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // An enabled label uses the active colours even in a window that is not active.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    QTextLayout layout;
    layOut(layout, area.width());
    layout.draw(&p, area.topLeft());
}

}  // namespace ui
