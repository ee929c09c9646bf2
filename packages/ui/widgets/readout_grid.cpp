/*
 * Paints label and value pairs as white boxes in two or three columns, over a darker fill that
 * shows through one-pixel gaps as separator lines. Row count, row height and box positions all
 * derive from the column count and the text scale on each call, with nothing cached, so layout and
 * painting agree. Replacing the cells therefore needs a new layout pass as well as a repaint. Each
 * value is drawn into its own transparent image first, so that fading an overlong one cannot erase
 * the box behind it.
 */
#include "ui/widgets/readout_grid.h"

#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/style_util.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ui {
namespace {

constexpr double kPadX = 10;
constexpr double kPadY = 8;
constexpr double kGap = 2;

TextStyle labelStyle() { return AppTypography::caption().withSize(11); }

double lineHeight(const TextStyle& style) {
    // Rounded up to whole pixels, so a fractional text scale never makes a line shorter than its
    // text style asks for.
    return std::ceil(style.size * AppTypography::textScale() * style.lineHeight);
}

bool hasFigure(const QString& text) {
    // QChar::isDigit accepts decimal digits of any script, so Persian figures count as well as 0
    // to 9.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
}

}  // namespace

ReadoutGrid::ReadoutGrid(std::vector<ReadoutCell> cells, QWidget* parent) : QWidget(parent), cells_(std::move(cells)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ReadoutGrid::setCells(std::vector<ReadoutCell> cells) {
    cells_ = std::move(cells);
    // A different cell count can change the number of rows and so the height; the repaint below is
    // still needed when the size stays the same.
    updateGeometry();
    update();
}

int ReadoutGrid::columns() const { return (14 * AppTypography::textScale()) / 14 > 1.3 ? 2 : 3; }

int ReadoutGrid::rows() const {
    const int n = static_cast<int>(cells_.size());
    // Division rounded up: 7 cells in three columns give (7 + 2) / 3 = 3 rows, and no cells give 2
    // / 3 = 0.
    return (n + columns() - 1) / columns();
}

double ReadoutGrid::rowHeight() const {
    const double cell = kPadY * 2 + lineHeight(labelStyle()) + kGap + lineHeight(AppTypography::readoutValue());
    return std::max(cell, kEmptyBoxHeight);
}

int ReadoutGrid::heightForWidth(int) const {
    const int r = rows();
    // Without rows the sum below would count -1 separators, so just the two border pixels are
    // returned.
    if (r == 0) return 2;
    // Two border pixels, the rows, and one separator between neighbours: two rows of 52 give 2 +
    // 104 + 1 = 107.
    return static_cast<int>(std::ceil(2 + r * rowHeight() + (r - 1)));
}

QSize ReadoutGrid::sizeHint() const { return QSize(360, heightForWidth(360)); }

QRectF ReadoutGrid::cellRect(int row, int column) const {
    const int c = columns();
    // The border and the column separators come off first: a width of 304 with three columns
    // leaves 300, so boxes 100 wide start at x = 1, 102 and 203.
    const double inner = width() - 2 - (c - 1);
    const double w = inner / c;
    const double x = 1 + column * (w + 1);
    const double y = 1 + row * (rowHeight() + 1);
    QRectF r(x, y, w, rowHeight());
    // Mirrors the box across the widget: at width 304, column 0 spans 1 to 101 and moves to a left
    // edge of 203.
    if (layoutDirection() == Qt::RightToLeft) r.moveLeft(width() - r.right());
    return r;
}

void ReadoutGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setLayoutDirection(layoutDirection());
    const QPainterPath outline = roundedPath(rect(), 12);
    // Set before any fill, so the square corners of the outer boxes are cut to the rounded
    // outline.
    p.setClipPath(outline);
    p.fillRect(rect(), AppColors::color(AppColors::surfaceContainerHigh));
    const int c = columns();
    const TextStyle label = labelStyle();
    for (int row = 0; row < rows(); ++row) {
        for (int column = 0; column < c; ++column) {
            const QRectF box = cellRect(row, column);
            // Filled before the index check, so places past the last cell still get their empty
            // box.
            p.fillRect(box, AppColors::color(AppColors::white));
            const std::size_t index = static_cast<std::size_t>(row * c + column);
            if (index >= cells_.size()) continue;
            const ReadoutCell& cell = cells_[index];
            const QRectF content = box.adjusted(kPadX, kPadY, -kPadX, -kPadY);
            const Qt::Alignment lead = leadingEdge(layoutDirection());
            p.setFont(label.font());
            p.setPen(AppColors::color(label.color));
            QRectF labelRect(content.left(), content.top(), content.width(), lineHeight(label));
            p.setLayoutDirection(ownDirection(cell.label, layoutDirection()));
            p.drawText(labelRect, lead | Qt::AlignTop | Qt::TextSingleLine,
                       QFontMetricsF(label.font()).elidedText(cell.label, Qt::ElideRight, labelRect.width()));
            const TextStyle value = AppTypography::wordsAware(AppTypography::readoutValue(), cell.value)
                                        .withColor(cell.warn ? AppColors::warningValue : AppColors::ink);
            QRectF valueRect(content.left(), labelRect.bottom() + kGap, content.width(), lineHeight(value));
            // One line that fades out where it is too long: at its own end, so a longitude keeps its
            // minus sign in a right-to-left page.
            const Qt::LayoutDirection own = ownDirection(cell.value, layoutDirection());
            // Sized in device pixels: a 100 by 20 value at ratio 2 needs 200 by 40. Setting the
            // ratio on the image lets the drawing below keep logical coordinates.
            QImage line(valueRect.size().toSize() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
            line.setDevicePixelRatio(devicePixelRatioF());
            // A new QImage holds uninitialised pixels.
            line.fill(Qt::transparent);
            {
                // The inner scope ends this painter before the image is drawn onto the widget.
                QPainter lp(&line);
                lp.setRenderHint(QPainter::TextAntialiasing);
                lp.setLayoutDirection(own);
                const QRectF local(0, 0, valueRect.width(), valueRect.height());
                QFont font = value.font();
                double advance = QFontMetricsF(font).horizontalAdvance(cell.value);
                // A figure never loses a digit: it is set smaller until it fits.
                if (advance > local.width() && hasFigure(cell.value)) {
                    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
                    // Scales by available over needed width, rounded down to a tenth: size 20 with
                    // 90 of 100 pixels gives 18. It stops at 60 percent, here 12, and whatever is
                    // still too wide then fades.
                    const double fitted = std::max(size * 0.6, std::floor(size * local.width() / advance * 10) / 10);
                    if (font.pointSizeF() > 0) {
                        font.setPointSizeF(fitted);
                    } else {
                        // Pixel sizes are whole numbers, and Qt rejects a size of zero or less.
                        font.setPixelSize(std::max(1, static_cast<int>(fitted)));
                    }
                    advance = QFontMetricsF(font).horizontalAdvance(cell.value);
                }
                lp.setFont(font);
                lp.setPen(AppColors::color(value.color));
                const bool overflows = advance > local.width();
                // An overflowing value starts at its own reading edge, so its end is what gets
                // lost; one that fits lines up with the label.
                const Qt::Alignment anchor = overflows ? leadingEdge(own) : lead;
                lp.drawText(local, anchor | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, cell.value);
                if (overflows) {
                    const bool fadeLeft = own == Qt::RightToLeft;
                    // At width 120 the last 24 pixels fade; at width 60 a third, 20 pixels, does.
                    const double fade = std::min(24.0, local.width() / 3);
                    QLinearGradient gradient(fadeLeft ? QPointF(fade, 0) : QPointF(local.width() - fade, 0),
                                             fadeLeft ? QPointF(0, 0) : QPointF(local.width(), 0));
                    gradient.setColorAt(0, AppColors::color(AppColors::shadow));
                    gradient.setColorAt(1, AppColors::color(AppColors::shadow, 0));
                    // Multiplies the text already drawn by the gradient's alpha; the gradient's
                    // colour has no effect.
                    lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                    lp.fillRect(local, gradient);
                }
            }
            p.drawImage(valueRect.topLeft(), line);
        }
    }
    p.setClipping(false);
    p.setPen(QPen(AppColors::color(AppColors::surfaceContainerHigh), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the one-pixel pen on whole pixels. Drawn last and unclipped, the
    // border covers the edges of the boxes.
    p.drawPath(roundedPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12));
}

}  // namespace ui
