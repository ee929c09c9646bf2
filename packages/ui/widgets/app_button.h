#pragma once

#include <QPushButton>

#include <optional>

namespace ui {

// A push button that draws its icon and text as one centred group, the icon on the reading side
// of the text in either direction. Qt's style-sheet painting keeps the group only left to right:
// right to left it pushes the text to the far end and leaves the icon near the middle.
class AppButton : public QPushButton {
    Q_OBJECT
public:
    // Qt's own gap between a push button's icon and its text, which its size hint counts.
    static constexpr int kIconGap = 4;
    // The gap between what the icon draws and the text: icons leave margins of their own inside
    // their square (a play arrow a wide one, a cloud almost none), so the gap is measured from
    // the drawn part, and every button shows the same space.
    static constexpr int kInkGap = 8;

    explicit AppButton(QWidget* parent = nullptr);
    explicit AppButton(const QString& text, QWidget* parent = nullptr);
    AppButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);

    struct Parts {
        QRect icon;
        QRect text;
    };
    // Where the icon and the text go inside `contents`: side by side with `gap` between them,
    // centred as one, the icon first in the reading direction. A text too wide is narrowed.
    static Parts layOut(const QRect& contents, QSize icon, int textWidth, Qt::LayoutDirection direction,
                        int gap = kIconGap);
    // The gap between the icon's square and the text that leaves kInkGap beside what the icon
    // draws.
    int textGap() const;
    // Where the icon is drawn now, for what stands in for it (a busy spinner).
    QRect iconRect() const;

    // Compact, a button with an icon shows the icon alone and its text as the tooltip, for a row
    // too narrow for the labels. Its accessible name stays the text.
    void setCompact(bool compact);
    bool compact() const { return compact_; }
    // The size with its label shown, compact or not.
    QSize labelledSizeHint() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    Parts parts(const QStyleOptionButton& option) const;
    int textGap(const QStyleOptionButton& option) const;
    // The icon's empty columns on the side that faces the text, for the icon it was found for.
    struct Margin {
        qint64 icon = 0;
        QSize size;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        int columns = 0;
    };
    mutable std::optional<Margin> margin_;
    bool iconOnly() const { return compact_ && !icon().isNull(); }
    bool compact_ = false;
};

}  // namespace ui
