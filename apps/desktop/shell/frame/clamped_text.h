#pragma once

#include "ui/theme/app_typography.h"

#include <QString>
#include <QWidget>

namespace vepra {

// Plain text wrapped to the widget's width and cut after a number of lines, the last one ending
// in an ellipsis when more was left. Laid out in the widget's direction.
class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(int maxLines, const ui::TextStyle& style, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setColor(QRgb color);
    // The lines as drawn at the current width.
    QStringList shownLines() const { return linesFor(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList linesFor(int width) const;
    double lineHeight() const;

    int maxLines_;
    ui::TextStyle style_;
    QString text_;
};

// The text broken into at most `maxLines` lines of `width` pixels in the font; the last one is
// cut with an ellipsis when text was left over.
QStringList clampLines(const QString& text, const QFont& font, int width, int maxLines);

}  // namespace vepra
