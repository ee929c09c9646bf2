#pragma once

#include <QAbstractButton>

namespace ui {

// An on/off switch that shows the value it is given; a tap emits `toggledTo` with the opposite.
class AppSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit AppSwitch(bool on, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return isChecked(); }
    QSize sizeHint() const override { return QSize(52, 32); }

signals:
    void toggledTo(bool value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}
};

}  // namespace ui
