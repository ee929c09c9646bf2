#pragma once

#include "features/devices/domain/device.h"

#include "features/devices/presentation/tailed_row.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace ui {
class StatusPill;
}  // namespace ui

namespace vepra {

// One connected phone: its icon, name and subtitle, a pill with its state and at most one
// button: "Use this device", a disabled "In use", or the next step that checks again.
class DeviceRow : public TailedRow {
    Q_OBJECT
public:
    // How an iPhone on iOS 17 or later is reached, as the row says under its subtitle.
    enum class Tunnel {
        // Not an iPhone on iOS 17 or later: nothing to say.
        none,
        // iOS 17.4 and later: the tool's own tunnel, no administrator rights.
        own,
        // iOS 17.0 to 17.3: the tunnel service, which lists this phone.
        served,
        // iOS 17.0 to 17.3: the tunnel service does not run or has no tunnel to this phone.
        notServed,
    };
    struct Options {
        bool inUse = false;
        bool first = false;
        bool last = false;
        Tunnel tunnel = Tunnel::none;
        // A scan runs now: a phone still unknown is being checked, not one the check failed on.
        bool checking = false;
    };

    DeviceRow(const Device& device, Options options, QWidget* parent = nullptr);

    const Device& device() const { return device_; }
    bool inUse() const { return options_.inUse; }
    ui::StatusPill* pill() const { return pill_; }
    // Null when the slot stays empty.
    QPushButton* button() const { return button_; }
    // What the row says about the tunnel; null for Tunnel::none.
    QLabel* tunnelLabel() const { return tunnel_; }
    Tunnel tunnel() const { return options_.tunnel; }
    // What the tool said to do next; null when it said nothing.
    QLabel* hintLabel() const { return hint_; }

    // What to do next, in a sentence: empty where the pill says it all.
    QLabel* adviceLabel() const { return advice_; }
    // "Turn on from here", for an iPhone whose Developer Mode the tool may turn on; else null.
    QPushButton* enableButton() const { return enable_; }

    // Whether the pill says the phone is ready: a ready iPhone that waits for the tunnel service
    // is not, whatever its state.
    static bool readyToUse(const Device& device, Options options);
    // The pill's text.
    static QString pillText(const Device& device, Options options);
    // The next step's text for a phone that is not ready.
    static QString nextStepText(DeviceState state);
    // The sentence that says what to do about the phone's state in the active language; empty
    // when there is nothing more than the pill says.
    static QString adviceText(const Device& device);

signals:
    void useRequested(const QString& id);
    void checkRequested();
    void enableDeveloperModeRequested(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Device device_;
    Options options_;
    ui::StatusPill* pill_;
    QPushButton* button_ = nullptr;
    QLabel* tunnel_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* advice_ = nullptr;
    QPushButton* enable_ = nullptr;
};

}  // namespace vepra
