#pragma once

#include <QPointF>
#include <QWidget>

#include <optional>

namespace ui {

// What the joystick reports while dragged: a heading clockwise from up, 0 to under 360, and a
// strength from 6/44 to 1.
struct JoystickValue {
    double bearing = 0;
    double strength = 0;
    bool operator==(const JoystickValue&) const = default;
};

// The round drag pad that steers a held position. It emits `valueChanged` on every drag start and
// move (none inside the dead zone) and none on release or cancel; it has no timer of its own.
class Joystick : public QWidget {
    Q_OBJECT
public:
    static constexpr double kTravel = 44;
    static constexpr double kDeadZone = 6;
    static constexpr int kKnob = 48;

    explicit Joystick(int size = 140, QWidget* parent = nullptr);

    QPointF knobOffset() const { return offset_; }
    QPointF centre() const { return QPointF(size_ / 2.0, size_ / 2.0); }
    bool dragging() const { return dragging_; }

    // Where a failing value handler is reported: the area word of the part that shows the pad.
    void setReportArea(QString area) { area_ = std::move(area); }

    // A drag start or update at a position inside the pad.
    void moveTo(QPointF position);
    // A drag end or cancel.
    void end();

signals:
    void valueChanged(std::optional<ui::JoystickValue> value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void report(std::optional<JoystickValue> value);
    int size_;
    QString area_;
    QPointF offset_;
    bool dragging_ = false;
};

}  // namespace ui
