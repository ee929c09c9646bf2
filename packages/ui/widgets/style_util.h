#pragma once

#include "ui/theme/app_typography.h"

#include <QColor>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainterPath>
#include <QRectF>

class QLayout;

namespace ui {

// Sets a label's font and text colour from a kit style, and makes it follow its layout direction.
void applyTextStyle(QLabel* label, const TextStyle& style);
// A label of plain text in a kit style, as `applyTextStyle` sets it.
QLabel* textLabel(const QString& text, const TextStyle& style, QWidget* parent);
// Lays a label's paragraph out in the widget's own direction, as the rest of the kit does: Qt
// would otherwise take the direction from the text's first letter, so "API کنترل" in a right-to-left
// page would read left to right. A right-to-left mark is put before such a text while the label
// is right to left, and taken away again when it is not.
void followDirection(QLabel* label);
// The label's text without that mark.
QString plainText(const QLabel* label);
// The direction a text reads in by itself: that of its first letter with a direction, looking into
// isolates (a name wrapped by Fmt::name is the name's own); without letters, left to right for
// figures or a left-to-right isolate; `fallback` for signs alone. One line cut to fit is cut at
// this direction's end, not at the widget's.
Qt::LayoutDirection ownDirection(const QString& text, Qt::LayoutDirection fallback);
// The absolute alignment of a widget's leading edge: right while right to left.
Qt::Alignment leadingEdge(Qt::LayoutDirection widgetDirection);
// Sets a layout's side margins by reading side, `leading` at the start of a line, and keeps them so
// when its widget's direction changes (Qt's own margins are left and right whatever the direction).
void setReadingMargins(QLayout* layout, int leading, int top, int trailing, int bottom);
// The same colour as a label's palette foreground.
void setTextColor(QWidget* widget, QRgb color);
// A rounded rectangle path; a radius of half the height gives a stadium.
QPainterPath roundedPath(const QRectF& rect, double radius);
// Blends two colours, t = 0 gives `from`.
QColor mix(const QColor& from, const QColor& to, double t);

}  // namespace ui
