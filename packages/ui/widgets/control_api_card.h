#pragma once

#include "ui/widgets/card_frame.h"

#include <functional>
#include <optional>

class QLabel;

namespace ui {

class AppSwitch;

// The on/off card of the control interface with its status line.
class ControlApiCard : public CardFrame {
    Q_OBJECT
public:
    using OnChange = std::function<void(bool)>;

    ControlApiCard(bool enabled, bool listening, const QString& listeningText, std::optional<QString> error,
                   OnChange onChange, QWidget* parent = nullptr);

    AppSwitch* toggle() const { return switch_; }
    QString statusText() const;
    QColor statusColor() const;

private:
    void change(bool value);
    bool enabled_;
    OnChange onChange_;
    AppSwitch* switch_ = nullptr;
    QLabel* status_ = nullptr;
    QColor statusColor_;
};

}  // namespace ui
