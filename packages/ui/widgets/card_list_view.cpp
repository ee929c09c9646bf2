/*
 * Turns pointer and keyboard input on a list of cards into signals that carry the row. A left
 * press stores the row in pressed_ and may start the long-press timer; the release then becomes a
 * tap unless the timer fired first. Hover and press are persistent indexes, so they follow their
 * rows when the model moves them, and each change repaints just the rows concerned. Hit tests go
 * through cardRect, because the gap below a card belongs to its row but not to the card. Signals
 * are emitted inside guarded with the list's area.
 */
#include "ui/widgets/card_list_view.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>

namespace ui {

CardListView::CardListView(const QString& area, QWidget* parent) : QListView(parent), area_(area) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(20);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    // Without tracking, moves arrive only while a button is down and hover would not work.
    setMouseTracking(true);
    // Clicks leave the focus where it was, as the cards this replaces did; Tab reaches the list.
    setFocusPolicy(Qt::TabFocus);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    longPress_ = new QTimer(this);
    longPress_->setSingleShot(true);
    longPress_->setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    connect(longPress_, &QTimer::timeout, this, [this] {
        // A model reset can invalidate the pressed row without stopping the timer.
        if (!pressed_.isValid()) return;
        // Set before the handlers run, so a release delivered while one of them spins an event
        // loop is not taken for a tap.
        longPressed_ = true;
        const QModelIndex index = pressed_;
        guarded(area_, [&] { emit longPressed(index); });
    });
}

void CardListView::setCardDelegate(CardDelegate* delegate) {
    // Kept under its own type for forgetCards. The view does not own a delegate, so it has to
    // outlive the view or be replaced first.
    cards_ = delegate;
    setItemDelegate(delegate);
}

void CardListView::setGap(int gap) {
    gap_ = gap;
    scheduleDelayedItemsLayout();
}

// With a gap of 10, a row 90 pixels high holds a card of 80. The view adds no space of its own, so
// the delegate's row height has to include the gap.
QRect CardListView::cardRect(const QModelIndex& index) const {
    const QRect row = visualRect(index);
    return row.isValid() ? row.adjusted(0, 0, 0, -gap_) : row;
}

bool CardListView::interactive(const QModelIndex& index) const {
    if (!index.isValid()) return false;
    const QVariant value = index.data(InteractiveRole);
    // A model that does not supply the role gets interactive rows.
    return !value.isValid() || value.toBool();
}

bool CardListView::longPressable(const QModelIndex& index) const {
    if (!index.isValid()) return false;
    const QVariant value = index.data(LongPressRole);
    return value.isValid() ? value.toBool() : interactive(index);
}

void CardListView::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::LanguageChange:
        case QEvent::LayoutDirectionChange:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            // Dropped before the new layout asks the delegate for sizes; there is no delegate
            // until setCardDelegate is called.
            if (cards_) cards_->forgetCards();
            scheduleDelayedItemsLayout();
            viewport()->update();
            break;
        default: break;
    }
    QListView::changeEvent(event);
}

void CardListView::focusInEvent(QFocusEvent* event) {
    // Any other reason, such as the window becoming active again, hides the ring until the next
    // key press.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                     event->reason() == Qt::ShortcutFocusReason;
    QListView::focusInEvent(event);
    // The current row is the one a key acts on: start from the first when there is none.
    if (!currentIndex().isValid() && model() && model()->rowCount() > 0) {
        setCurrentIndex(model()->index(0, 0));
    }
}

void CardListView::keyPressEvent(QKeyEvent* event) {
    keyboardFocus_ = true;
    const QModelIndex current = currentIndex();
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // The key is accepted even when the row takes no taps, so it goes neither to the base
            // class nor to a parent.
            if (current.isValid() && interactive(current)) guarded(area_, [&] { emit tapped(current); });
            event->accept();
            return;
        case Qt::Key_Delete:
            if (current.isValid() && longPressable(current)) guarded(area_, [&] { emit removeRequested(current); });
            event->accept();
            return;
        case Qt::Key_Menu:
            openMenu(current);
            event->accept();
            return;
        default: break;
    }
    if (shiftF10) {
        openMenu(current);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
    // The base class may have moved the current row, and the ring may have just become visible on
    // a row that did not change.
    viewport()->update();
}

void CardListView::openMenu(const QModelIndex& index) {
    if (!index.isValid()) return;
    // Scrolling comes first because the card's rectangle is in viewport coordinates, and the menu
    // should open over a visible card.
    scrollTo(index);
    const QPoint at = viewport()->mapToGlobal(cardRect(index).center());
    guarded(area_, [&] { emit menuRequested(index, at); });
}

void CardListView::contextMenuEvent(QContextMenuEvent* event) {
    // The pointer's menus open on the right press; the keyboard's come here.
    if (event->reason() == QContextMenuEvent::Keyboard) openMenu(currentIndex());
    event->accept();
}

void CardListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    keyboardFocus_ = false;
    if (event->button() == Qt::RightButton) {
        if (index.isValid() && cardRect(index).contains(event->position().toPoint())) {
            const QPoint at = event->globalPosition().toPoint();
            guarded(area_, [&] { emit menuRequested(index, at); });
        }
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QListView::mousePressEvent(event);
        return;
    }
    event->accept();
    // Ends an earlier press before any of the returns below, so its timer cannot fire for the old
    // row.
    clearPress();
    if (!index.isValid() || !cardRect(index).contains(event->position().toPoint())) return;
    setCurrentIndex(index);
    // The row is already current by now, so the keyboard can act on it even though it takes no
    // press.
    if (!interactive(index) && !longPressable(index)) return;
    pressed_ = index;
    longPressed_ = false;
    // The two abilities are separate: a row that only takes long presses is still pressed here,
    // and its release emits no tap.
    if (longPressable(index)) longPress_->start();
    update(index);
}

void CardListView::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button during a left press leaves that press and its timer running.
    if (event->button() != Qt::LeftButton || !pressed_.isValid()) {
        if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
            QListView::mouseReleaseEvent(event);
        event->accept();
        return;
    }
    // Copied out because clearPress resets the member.
    const QModelIndex index = pressed_;
    const bool wasLong = longPressed_;
    clearPress();
    event->accept();
    const QPoint at = event->position().toPoint();
    // Dragging off the card and releasing there cancels the tap; coming back before the release
    // keeps it.
    if (!wasLong && index.isValid() && cardRect(index).contains(at) && interactive(index)) {
        guarded(area_, [&] { emit tapped(index); });
    }
}

void CardListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A second click is one more tap, as it was on the card.
    mousePressEvent(event);
}

void CardListView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    setHovered(index.isValid() && cardRect(index).contains(at) ? index : QModelIndex());
    event->accept();
}

bool CardListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) {
        setHovered(QModelIndex());
        clearPress();
    }
    return QListView::viewportEvent(event);
}

void CardListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    // Done while the rows still exist. If rows 2 to 4 go, a press on row 3 is dropped, while one
    // on row 5 follows its card to row 2.
    if (pressed_.isValid() && pressed_.row() >= start && pressed_.row() <= end) clearPress();
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void CardListView::setHovered(const QModelIndex& index) {
    if (index == hovered_) return;
    const QModelIndex old = hovered_;
    hovered_ = index;
    if (old.isValid()) update(old);
    if (index.isValid()) update(index);
    // An invalid index counts as not interactive, so the gaps and empty space get the arrow.
    viewport()->setCursor(interactive(index) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CardListView::clearPress() {
    longPress_->stop();
    if (!pressed_.isValid()) return;
    const QModelIndex old = pressed_;
    pressed_ = QPersistentModelIndex();
    update(old);
}

}  // namespace ui
