/*
 * Keeps a row's texts and its tail readable at any width by moving the tail between two layouts. A
 * derived row builds its layouts and hands them over with setParts(); until then this behaves like
 * a plain QWidget. Each resize compares the width with what the side-by-side form needs and
 * switches form when the answer changes.
 */
#include "features/devices/presentation/tailed_row.h"

#include <QHBoxLayout>
#include <QLayoutItem>
#include <QVBoxLayout>

#include <algorithm>

namespace vepra {
namespace {

constexpr int kUnderGap = 6;
// Beside the tail the texts keep at least this much: narrower, a wrapped sentence reads a word or
// two a line and a long word or path no longer fits.
constexpr int kTextsRoom = 260;

}  // namespace

void TailedRow::setParts(QHBoxLayout* row, QVBoxLayout* texts, QWidget* tail, QBoxLayout* tailParts) {
    row_ = row;
    texts_ = texts;
    tail_ = tail;
    tailParts_ = tailParts;
}

// Parts of 80 and 120 with a spacing of 12 need 212 side by side but 120 stacked. Empty items,
// such as hidden widgets, take no room.
int TailedRow::tailLeast(bool stacked) const {
    int widest = 0;
    int sum = 0;
    int parts = 0;
    for (int i = 0; i < tailParts_->count(); ++i) {
        QLayoutItem* item = tailParts_->itemAt(i);
        if (item->isEmpty()) continue;
        const int w = item->minimumSize().width();
        widest = std::max(widest, w);
        sum += w;
        ++parts;
    }
    const QMargins m = tailParts_->contentsMargins();
    return m.left() + m.right() + (stacked ? widest : sum + std::max(0, parts - 1) * tailParts_->spacing());
}

int TailedRow::textsLeast() const {
    int least = 0;
    for (int i = 0; i < texts_->count(); ++i) {
        QLayoutItem* item = texts_->itemAt(i);
        if (item->widget() != tail_ && !item->spacerItem()) least = std::max(least, item->minimumSize().width());
    }
    return least;
}

// With margins of 16 and 16, spacing 12, texts of 150 and a tail of 212, side by side needs 32 +
// 260 + 12 + 212 = 516.
int TailedRow::leastWidth(bool stacked) const {
    const QMargins m = row_->contentsMargins();
    int lead = m.left() + m.right();
    for (int i = 0; i < row_->count(); ++i) {
        QLayoutItem* item = row_->itemAt(i);
        if (item->layout() == texts_ || item->widget() == tail_) continue;
        lead += item->minimumSize().width() + row_->spacing();
    }
    const int tail = tailLeast(stacked);
    return stacked ? lead + std::max(textsLeast(), tail) : lead + std::max(textsLeast(), kTextsRoom) + row_->spacing() + tail;
}

// Reports the stacked width, so that a parent may shrink the row far enough for stacking to
// happen.
QSize TailedRow::minimumSizeHint() const {
    if (!row_) return QWidget::minimumSizeHint();
    return QSize(leastWidth(true), QWidget::minimumSizeHint().height());
}

void TailedRow::setStacked(bool stacked) {
    stacked_ = stacked;
    tailParts_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    for (int i = 0; i < tailParts_->count(); ++i) {
        if (QWidget* part = tailParts_->itemAt(i)->widget()) tailParts_->setAlignment(part, stacked ? Qt::AlignLeading : Qt::AlignVCenter);
    }
    // The tail sits in one of the two layouts; removing it from both spares asking which.
    row_->removeWidget(tail_);
    texts_->removeWidget(tail_);
    if (stacked) {
        texts_->addSpacing(kUnderGap);
        texts_->addWidget(tail_, 0, Qt::AlignLeading);
    } else {
        // The gap added with the tail goes with it.
        if (QLayoutItem* gap = texts_->itemAt(texts_->count() - 1); gap && gap->spacerItem()) delete texts_->takeAt(texts_->count() - 1);
        row_->addWidget(tail_, 0, Qt::AlignVCenter);
    }
    updateGeometry();
}

void TailedRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!row_) return;
    // Measured against the side-by-side form in either state, so switching does not move the
    // threshold and the row cannot flicker between forms.
    const bool narrow = width() < leastWidth(false);
    if (narrow != stacked_) setStacked(narrow);
}

}  // namespace vepra
