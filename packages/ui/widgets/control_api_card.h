#pragma once

#include "ui/widgets/card_frame.h"

#include <optional>

class QLabel;

namespace ui {

class AppSwitch;

// The on/off card of the control interface with its status line. It shows `enabled` as given and
// emits `switched` with the value the user asks for.
class ControlApiCard : public TappableCard {
    Q_OBJECT
public:
    ControlApiCard(bool enabled, bool listening, const QString& listeningText, std::optional<QString> error,
                   QWidget* parent = nullptr);

    AppSwitch* toggle() const { return switch_; }
    QString statusText() const;
    QLabel* statusLabel() const { return status_; }
    QColor statusColor() const;

signals:
    // The switch was flipped (its new value) or the card tapped elsewhere (the opposite of enabled).
    void switched(bool on);

private:
    void change(bool value);
    bool enabled_;
    AppSwitch* switch_ = nullptr;
    QLabel* status_ = nullptr;
    QColor statusColor_;
};

}  // namespace ui
