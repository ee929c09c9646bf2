#pragma once

#include "ui/theme/app_typography.h"

#include <QLabel>

class QTextLayout;

namespace ui {

// A wrapped plain-text label whose lines stand the style's line height apart (the size times
// the line height, the extra space split above and below each line), as the type scale asks;
// QLabel itself only knows the font's own line spacing.
class ParagraphLabel : public QLabel {
    Q_OBJECT
public:
    ParagraphLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr);

    void setStyle(const TextStyle& style);
    // The distance between two lines' tops, in pixels.
    double lineBox() const;
    // The lines the text takes at a width.
    int lineCount(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out in lines of the given width, each line box `lineBox` high; gives the count.
    int layOut(QTextLayout& layout, double width) const;
    double lineHeight_ = 1.5;
};

}  // namespace ui
