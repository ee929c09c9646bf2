#pragma once

#include "ui/theme/app_typography.h"

#include <QColor>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainterPath>
#include <QRectF>

namespace ui {

// Sets a label's font and text colour from a kit style.
void applyTextStyle(QLabel* label, const TextStyle& style);
// The same colour as a label's palette foreground.
void setTextColor(QWidget* widget, QRgb color);
// A rounded rectangle path; a radius of half the height gives a stadium.
QPainterPath roundedPath(const QRectF& rect, double radius);
// Blends two colours, t = 0 gives `from`.
QColor mix(const QColor& from, const QColor& to, double t);

}  // namespace ui
