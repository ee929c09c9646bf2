#pragma once

#include "ui/theme/app_typography.h"

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QSize>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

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
    // Line counts already laid out, by width, for the text, font and direction they were laid
    // out with: a layout asks for the same widths many times while it settles.
    struct Counted {
        QString text;
        QFont font;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        Qt::Alignment alignment;
        std::vector<std::pair<int, int>> lines;  // width, lines
    };
    mutable Counted counted_;
    // QLabel's own hints, for what they were worked out from: QLabel works them out again
    // after every polish and font event, laying the whole text out several times each.
    struct Hinted {
        QString text;
        QFont font;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        Qt::Alignment alignment;
        QMargins contents;
        int margin = 0;
        int indent = 0;
        bool wrap = true;
        int minimumWidth = 0, maximumWidth = 0;  // the widths QLabel tries lie between them
        QSize size, minimum;
    };
    mutable std::optional<Hinted> hinted_;
    const Hinted& hints() const;
};

}  // namespace ui
