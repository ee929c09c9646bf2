#pragma once

#include <QProxyStyle>

namespace ui {

// The application's style: Fusion, with wrapped right-to-left text laid out flush at its
// right edge. Qt's own wrapped item text (a plain QLabel with word wrap) sets every line that
// ends in a space one space's width in from the right, so a Persian paragraph's first lines
// stop short of the edge its last line reaches; here each line is aligned by the text layout
// itself, with Qt's line positions, so heights and line breaks stay Qt's.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Takes `base` (Fusion when none).
    explicit AppStyle(QStyle* base = nullptr);

    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
};

}  // namespace ui
