/*
 * Keeps one widget per model row, in the same order in rows_ and in the column layout, by
 * following the model's signals. Inserted, removed and changed rows touch only their own widgets;
 * a reset, a new layout or a move makes them all again. Each of these paths ends in rowsChanged.
 * Widgets come from make_ and are let go through drop, which takes them off the screen at once but
 * deletes them later.
 */
#include "ui/widgets/model_rows.h"

#include <QAbstractItemModel>
#include <QVBoxLayout>

namespace ui {

ModelRows::ModelRows(Make make, QWidget* parent) : QWidget(parent), make_(std::move(make)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
}

void ModelRows::setModel(QAbstractItemModel* model) {
    // Otherwise the former model's signals would go on changing the rows of the new one.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        connect(model_, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { insert(first, last); });
        connect(model_, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) { remove(first, last); });
        connect(model_, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to) { replace(from.row(), to.row()); });
        connect(model_, &QAbstractItemModel::modelReset, this, &ModelRows::rebuild);
        connect(model_, &QAbstractItemModel::layoutChanged, this, &ModelRows::rebuild);
        connect(model_, &QAbstractItemModel::rowsMoved, this, &ModelRows::rebuild);
    }
    rebuild();
}

QWidget* ModelRows::rowWidget(int row) const {
    return row >= 0 && row < count() ? rows_[static_cast<std::size_t>(row)] : nullptr;
}

void ModelRows::drop(QWidget* widget) {
    column_->removeWidget(widget);
    widget->hide();
    // Later: the row's button may be the one being handled.
    widget->deleteLater();
}

void ModelRows::insert(int first, int last) {
    // Ascending, so that each position exists when it is reached: inserting 2 to 3 into two rows
    // adds at 2, then at 3.
    for (int row = first; row <= last; ++row) {
        QWidget* widget = make_(model_->index(row, 0), this);
        rows_.insert(rows_.begin() + row, widget);
        column_->insertWidget(row, widget);
        // Shown now, not on the next pass of the event loop, so the keyboard can reach it at once.
        if (isVisible()) widget->show();
    }
    chainTabOrder();
    emit rowsChanged();
}

void ModelRows::remove(int first, int last) {
    // From the end, because erasing a row shifts those after it: for 1 to 2, row 2 goes first and
    // row 1 still stands where the model said.
    for (int row = last; row >= first; --row) {
        drop(rows_[static_cast<std::size_t>(row)]);
        rows_.erase(rows_.begin() + row);
    }
    emit rowsChanged();
}

void ModelRows::replace(int first, int last) {
    // Read before any widget is swapped, since hiding a focused widget moves the focus elsewhere.
    const bool hadFocus = isAncestorOf(focusWidget()) && focusWidget() && focusWidget()->hasFocus();
    for (int row = first; row <= last && row < count(); ++row) {
        QWidget* old = rows_[static_cast<std::size_t>(row)];
        const bool focused = hadFocus && old->isAncestorOf(focusWidget());
        QWidget* widget = make_(model_->index(row, 0), this);
        rows_[static_cast<std::size_t>(row)] = widget;
        // The new widget goes in at the old one's place and pushes it to row + 1, until drop takes
        // the old one out of the layout.
        column_->insertWidget(row, widget);
        if (isVisible()) widget->show();
        drop(old);
        // The keyboard stays on the row it was on.
        if (focused) widget->setFocus(Qt::OtherFocusReason);
    }
    chainTabOrder();
    emit rowsChanged();
}

void ModelRows::rebuild() {
    for (QWidget* widget : rows_) drop(widget);
    rows_.clear();
    const int rows = model_ ? model_->rowCount() : 0;
    // insert emits rowsChanged itself, so a rebuild announces itself once whether or not there are
    // rows.
    if (rows > 0) {
        insert(0, rows - 1);
    } else {
        emit rowsChanged();
    }
}

void ModelRows::chainTabOrder() {
    QWidget* previous = nullptr;
    for (QWidget* row : rows_) {
        // The row's own focusable widgets keep their order; the rows follow one another.
        QList<QWidget*> focusable;
        if (row->focusPolicy() & Qt::TabFocus) focusable << row;
        for (QWidget* child : row->findChildren<QWidget*>()) {
            if (child->focusPolicy() & Qt::TabFocus) focusable << child;
        }
        // previous carries over from row to row, which ties the last control of one row to the
        // first of the next. A row with nothing to focus is passed over.
        for (QWidget* w : focusable) {
            if (previous) QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
}

}  // namespace ui
