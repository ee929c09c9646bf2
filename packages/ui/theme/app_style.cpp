/*
 * Draws wrapped right-to-left text itself, laying all of it out in that direction, and passes
 * other item text on to the base style. A QTextLayout first breaks the text into lines and adds up
 * their height; only then can the block be placed vertically and painted.
 */
#include "ui/theme/app_style.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyleFactory>
#include <QTextLayout>

#include <cmath>

namespace ui {

AppStyle::AppStyle(QStyle* base) : QProxyStyle(base ? base : QStyleFactory::create(QStringLiteral("Fusion"))) {}

void AppStyle::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                            const QString& text, QPalette::ColorRole textRole) const {
    const bool rightToLeft =
        (flags & Qt::TextForceRightToLeft) || (!(flags & Qt::TextForceLeftToRight) && text.isRightToLeft());
    // Mnemonics, tabs, one-line and disabled text (etched by Fusion) keep Qt's own drawing.
    if (!enabled || !rightToLeft || !(flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere)) ||
        (flags & Qt::TextShowMnemonic) || (flags & Qt::TextSingleLine) || text.isEmpty() ||
        text.contains(QLatin1Char('\t'))) {
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
        return;
    }
    QString shown = text;
    // QTextLayout does not break lines at '\n', but does at the line separator.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, painter->font());
    // Left alignment turns into right here unless AlignAbsolute is among the flags.
    QTextOption option(QStyle::visualAlignment(Qt::RightToLeft, Qt::Alignment(flags & Qt::AlignHorizontal_Mask)));
    option.setWrapMode((flags & Qt::TextWrapAnywhere) ? QTextOption::WrapAnywhere : QTextOption::WordWrap);
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    // Lines where Qt puts them: the font's leading between them, each on a whole pixel.
    const qreal leading = QFontMetricsF(painter->font()).leading();
    qreal height = -leading;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(rect.width());
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    qreal top = 0;
    if (flags & Qt::AlignVCenter) {
        // Negative when the text is taller than the rectangle, so it overhangs equally above and
        // below.
        top = (rect.height() - height) / 2;
    } else if (flags & Qt::AlignBottom) {
        top = rect.height() - height;
    }
    painter->save();
    if (textRole != QPalette::NoRole) painter->setPen(QPen(palette.brush(textRole), painter->pen().widthF()));
    if (!(flags & Qt::TextDontClip)) painter->setClipRect(rect, Qt::IntersectClip);
    layout.draw(painter, QPointF(rect.x(), rect.y() + top));
    painter->restore();
}

}  // namespace ui
