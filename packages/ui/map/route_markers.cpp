/*
 * Paints the round markers of the map. MapDot draws a circle with an optional border and soft
 * shadow from the values in its Look, and the start, end and stop markers are the same dot with
 * set values and an accessible name.
 */
#include "ui/map/route_markers.h"

#include "ui/map/map_texts.h"
#include "ui/tokens/app_colors.h"

#include <QPainter>
#include <QPainterPath>

namespace ui {

namespace {
constexpr QRgb ink = AppColors::ink;

QColor rgb(QRgb value) { return AppColors::color(value); }
}  // namespace

MapDot::MapDot(Look look, const QString& label, QWidget* parent) : QWidget(parent), look_(std::move(look)) {
    setFixedSize(look_.box, look_.box);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(label);
}

void MapDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(width() / 2.0, height() / 2.0);
    const double r = look_.diameter / 2;
    if (look_.shadowOpacity > 0) {
        // A soft ring of fading circles stands in for a blurred shadow.
        const int steps = std::max(1, int(look_.shadowBlur));
        // The largest circle comes first and the overlaps darken towards the dot. With a blur of 4
        // and an opacity of 0.5, alpha runs from 12 at 2 px outside the dot to 51 at half a pixel.
        for (int i = steps; i >= 1; --i) {
            QColor shade(0, 0, 0, int(255 * look_.shadowOpacity * (1.0 - double(i) / (steps + 1)) / steps * 2));
            p.setPen(Qt::NoPen);
            p.setBrush(shade);
            p.drawEllipse(c + QPointF(0, 1), r + i * 0.5, r + i * 0.5);
        }
    }
    p.setPen(Qt::NoPen);
    if (look_.borderWidth > 0) {
        // The border is a full disc with a smaller one over it, so the diameter includes it: 18
        // with a border of 4 leaves a fill 10 across.
        p.setBrush(look_.border);
        p.drawEllipse(c, r, r);
        p.setBrush(look_.fill);
        const double inner = std::max(0.0, r - look_.borderWidth);
        p.drawEllipse(c, inner, inner);
    } else {
        p.setBrush(look_.fill);
        p.drawEllipse(c, r, r);
    }
}

StartMarker::StartMarker(QWidget* parent)
    : MapDot({24, 18, Qt::white, rgb(AppColors::primary), 4}, mapText("Start", "شروع"), parent) {}

EndMarker::EndMarker(QWidget* parent) : MapDot({24, 18, rgb(ink), Qt::white, 3}, QStringLiteral("End"), parent) {}

StopMarker::StopMarker(const QString& name, int box, QWidget* parent)
    : MapDot({box, 11, Qt::white, rgb(ink), 2}, mapText("Stop: ", "توقف: ") + name, parent) {}

}  // namespace ui
