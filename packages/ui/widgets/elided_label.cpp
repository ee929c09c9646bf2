#include "ui/widgets/elided_label.h"

#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QPainter>

namespace ui {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void ElidedLabel::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

QString ElidedLabel::shownText() const {
    const QFontMetrics metrics = fontMetrics();
    QString shown = metrics.elidedText(text_, Qt::ElideRight, width());
    // Cut after a joining letter, Qt adds a joiner to keep its form, and the line can then come
    // out wider than it measured: the overflow would be cut off at the line's start.
    int room = width();
    for (int tries = 0; tries < 8 && room > 0; ++tries) {
        const int over = metrics.horizontalAdvance(shown) - width();
        if (over <= 0) break;
        room -= over;
        shown = metrics.elidedText(text_, Qt::ElideRight, room);
    }
    return shown;
}

QSize ElidedLabel::sizeHint() const { return QSize(fontMetrics().horizontalAdvance(text_), fontMetrics().height()); }
QSize ElidedLabel::minimumSizeHint() const { return QSize(0, fontMetrics().height()); }

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    // The line reads in its own direction, so a Latin name in a right-to-left page is cut at its
    // end, on the right; it still sits at the widget's leading edge.
    p.setLayoutDirection(ownDirection(text_, layoutDirection()));
    p.drawText(rect(), leadingEdge(layoutDirection()) | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

}  // namespace ui
