#pragma once

#include "ui/widgets/guarded.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QTimer;

namespace ui {

// A delegate that paints a list's rows as the kit's cards. The view asks it to forget what it
// drew when the language, the direction or the font changes.
class CardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    virtual void forgetCards() = 0;
};

// A column of cards over a list model, with `gap` pixels below each card. Only the rows in view
// are painted, and a model that says which rows changed repaints only those.
//
// The pointer: a left click taps a row, holding it past the press-and-hold interval long-presses
// it, a right press asks for its menu. The keyboard (the view takes focus by Tab, not by clicks):
// the arrows, Home, End and the page keys move the current row, Return, Enter and Space tap it,
// Delete asks to remove it, and the menu key or Shift+F10 opens its menu. A row whose
// `InteractiveRole` is false takes no taps and shows no wash, but can be current and open its
// menu; its `LongPressRole` (by default the same as `InteractiveRole`) says whether it still
// takes long presses and removals.
class CardListView : public QListView {
    Q_OBJECT
public:
    static constexpr int InteractiveRole = Qt::UserRole + 100;
    static constexpr int LongPressRole = Qt::UserRole + 101;

    // `area` names what the rows' handlers report failures under.
    explicit CardListView(const QString& area, QWidget* parent = nullptr);
    const QString& area() const { return area_; }

    void setCardDelegate(CardDelegate* delegate);
    int gap() const { return gap_; }
    void setGap(int gap);

    QModelIndex hoveredIndex() const { return hovered_; }
    QModelIndex pressedIndex() const { return pressed_; }
    // The card of a row in the viewport's coordinates: the row less the gap below it.
    QRect cardRect(const QModelIndex& index) const;
    // True while the focus came from the keyboard: only then is the current card ringed.
    bool showsFocus() const { return hasFocus() && keyboardFocus_; }
    bool interactive(const QModelIndex& index) const;
    bool longPressable(const QModelIndex& index) const;

signals:
    void tapped(const QModelIndex& index);
    void longPressed(const QModelIndex& index);
    void removeRequested(const QModelIndex& index);
    void menuRequested(const QModelIndex& index, const QPoint& globalPos);

protected:
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    void setHovered(const QModelIndex& index);
    void clearPress();
    void openMenu(const QModelIndex& index);

    QString area_;
    CardDelegate* cards_ = nullptr;
    int gap_ = 10;
    QPersistentModelIndex hovered_;
    QPersistentModelIndex pressed_;
    QTimer* longPress_;
    bool longPressed_ = false;
    bool keyboardFocus_ = false;
};

}  // namespace ui
