#pragma once

#include <QPushButton>

namespace ui {

// A push button that draws its icon and text as one centred group, the icon on the reading side
// of the text in either direction. Qt's style-sheet painting keeps the group only left to right:
// right to left it pushes the text to the far end and leaves the icon near the middle.
class AppButton : public QPushButton {
    Q_OBJECT
public:
    // Qt's own gap between a push button's icon and its text, which its size hint counts.
    static constexpr int kIconGap = 4;

    explicit AppButton(QWidget* parent = nullptr);
    explicit AppButton(const QString& text, QWidget* parent = nullptr);
    AppButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);

    struct Parts {
        QRect icon;
        QRect text;
    };
    // Where the icon and the text go inside `contents`: side by side with kIconGap between them,
    // centred as one, the icon first in the reading direction. A text too wide is narrowed.
    static Parts layOut(const QRect& contents, QSize icon, int textWidth, Qt::LayoutDirection direction);
    // Where the icon is drawn now, for what stands in for it (a busy spinner).
    QRect iconRect() const;

    // Compact, a button with an icon shows the icon alone and its text as the tooltip, for a row
    // too narrow for the labels. Its accessible name stays the text.
    void setCompact(bool compact);
    bool compact() const { return compact_; }
    // The size with its label shown, compact or not.
    QSize labelledSizeHint() const { return QPushButton::sizeHint(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    Parts parts(const QStyleOptionButton& option) const;
    bool iconOnly() const { return compact_ && !icon().isNull(); }
    bool compact_ = false;
};

}  // namespace ui
