#pragma once

#include <QRectF>
#include <QWidget>

class QPainter;

namespace vepra {

// A white rounded box lifted off the page by a soft shadow, drawn inside the widget with room
// for the shadow at its edges.
class RaisedBox : public QWidget {
    Q_OBJECT
public:
    // Room left around the box for its shadow.
    static constexpr int kShadow = 3;

    explicit RaisedBox(double radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
};

// The same white box and shadow painted into `box`; a radius of half the height gives a circle.
void paintRaised(QPainter& painter, const QRectF& box, double radius);

}  // namespace vepra
