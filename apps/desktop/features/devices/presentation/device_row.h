#pragma once

#include "features/devices/domain/device.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace ui {
class StatusPill;
}

namespace vepra {

// One connected phone: its icon, name and subtitle, a pill with its state and at most one
// button: "Use this device", a disabled "In use", or the next step that checks again.
class DeviceRow : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool inUse = false;
        bool first = false;
        bool last = false;
    };

    DeviceRow(const Device& device, Options options, QWidget* parent = nullptr);

    const Device& device() const { return device_; }
    bool inUse() const { return options_.inUse; }
    ui::StatusPill* pill() const { return pill_; }
    // Null when the slot stays empty.
    QPushButton* button() const { return button_; }
    // What the tool said to do next; null when it said nothing.
    QLabel* hintLabel() const { return hint_; }

    // The next step's text for a phone that is not ready.
    static QString nextStepText(DeviceState state);

signals:
    void useRequested(const QString& id);
    void checkRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Device device_;
    Options options_;
    ui::StatusPill* pill_;
    QPushButton* button_ = nullptr;
    QLabel* hint_ = nullptr;
};

}  // namespace vepra
