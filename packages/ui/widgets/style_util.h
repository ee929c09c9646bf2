#pragma once

#include "ui/theme/app_typography.h"

#include <QColor>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainterPath>
#include <QRectF>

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
// The same colour as a label's palette foreground.
void setTextColor(QWidget* widget, QRgb color);
// A rounded rectangle path; a radius of half the height gives a stadium.
QPainterPath roundedPath(const QRectF& rect, double radius);
// Blends two colours, t = 0 gives `from`.
QColor mix(const QColor& from, const QColor& to, double t);

}  // namespace ui
