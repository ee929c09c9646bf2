#pragma once

#include <QWidget>

#include <QFontMetrics>

namespace ui {

// `text` cut at its logical end with an ellipsis to fit `width`, never inside a figure: an
// isolated run the formatters made ("170.0 km", "GPX") or a word with a digit in it (with its unit)
// is kept whole or dropped whole. When even the first figure does not fit, it is shown whole.
QString elideKeepingFigures(const QString& text, const QFontMetrics& metrics, int width);

// The width of `text` up to the end of its first figure and an ellipsis: the narrowest it may be
// shown without losing a digit. Zero without a figure.
int figureLeadWidth(const QString& text, const QFontMetrics& metrics);

// One line of text cut with an ellipsis where it does not fit; figures are never cut.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setColor(const QColor& color);
    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void keepFigureRoom();
    QString text_;
};

}  // namespace ui
