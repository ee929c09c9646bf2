#pragma once

#include <QWidget>

namespace ui {

// The simulated position: a halo, an arrow turned to the bearing (clockwise, 0 up) and a dot,
// in a 56 px box.
class PositionMarker : public QWidget {
    Q_OBJECT
public:
    static constexpr int box = 56;
    explicit PositionMarker(double bearing, QWidget* parent = nullptr);
    double bearing() const { return bearing_; }
    void setBearing(double bearing);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double bearing_;
};

}  // namespace ui
