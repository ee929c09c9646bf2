#pragma once

#include "ui/widgets/tap_surface.h"

#include <QWidget>

namespace ui {

// The kit's card: white, a 1 px line border and corner radius 16, drawn by the widget itself so
// it looks the same with or without the application style sheet.
class CardFrame : public QWidget {
    Q_OBJECT
public:
    explicit CardFrame(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The same card as a clickable surface: it shows the hover and press wash and emits `tapped`.
class TappableCard : public TapSurface {
    Q_OBJECT
public:
    explicit TappableCard(QWidget* parent = nullptr);

protected:
    QPainterPath surfaceShape() const override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ui
