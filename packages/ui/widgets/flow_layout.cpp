/*
 * Breaks a row of items into lines at their size hints. One routine, arrange, serves both the
 * height query and the real placement, so the two agree on where lines break. The layout owns its
 * items until takeAt hands one out.
 */
#include "ui/widgets/flow_layout.h"

#include <QWidget>

namespace ui {

FlowLayout::FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent)
    : QLayout(parent), hSpacing_(horizontalSpacing), vSpacing_(verticalSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

// The caller owns the item returned. Null for an index out of range is also what ends the
// destructor's loop.
QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    // The largest single item, not their sum, since the others can wrap below it.
    for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    return size;
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    // The items of each line first, so a centred line knows its width.
    struct Line {
        QList<QLayoutItem*> items;
        int width = 0;
        int height = 0;
    };
    QList<Line> lines(1);
    for (QLayoutItem* item : items_) {
        const QSize hint = item->sizeHint();
        Line* line = &lines.last();
        // An item wider than the rectangle still gets placed, as an empty line never wraps. At
        // width 100 with spacing 8, three items of 40 give 88 on the first line; the third would
        // make 136 and starts a new one.
        if (!line->items.isEmpty() && line->width + hSpacing_ + hint.width() > rect.width()) {
            lines.append(Line{});
            line = &lines.last();
        }
        line->width += (line->items.isEmpty() ? 0 : hSpacing_) + hint.width();
        line->height = std::max(line->height, hint.height());
        line->items.append(item);
    }
    int y = rect.y();
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const Line& line = lines[n];
        if (apply) {
            const int room = std::max(0, rect.width() - line.width);
            // Centring wins when both flags are set.
            int x = centred_ ? room / 2 : endAligned_ ? room : 0;
            for (QLayoutItem* item : line.items) {
                const QSize hint = item->sizeHint();
                // QRect::right() is x + width - 1, hence the + 1 to reach the true edge.
                const int left = rtl ? rect.right() + 1 - x - hint.width() : rect.x() + x;
                item->setGeometry(QRect(QPoint(left, y), hint));
                x += hint.width() + hSpacing_;
            }
        }
        y += line.height + (n + 1 < lines.size() ? vSpacing_ : 0);
    }
    return y - rect.y();
}

}  // namespace ui
