#pragma once

#include "features/routing/presentation/routing_card_flags.h"
#include "features/routing/presentation/routing_uses.h"
#include "ui/widgets/card_frame.h"

#include <QCoro/QCoroTask>

#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ui {
class RoutingServicePicker;
class SectionLabel;
}  // namespace ui

namespace vepra {

class RoutingKey;

// The settings card where the user picks a road-routing service, types its key or server
// address and makes it the one in use. The field is filled from the stored settings once; after
// that only a pick replaces what it holds, so typing survives every change of the settings.
class RoutingSettingsCard : public ui::CardFrame {
    Q_OBJECT
public:
    explicit RoutingSettingsCard(const RoutingUses& uses, QWidget* parent = nullptr);

    RoutingCardFlags flags() const;
    bool saving() const { return saving_; }
    bool keyShown() const { return shown_; }

    ui::RoutingServicePicker* picker() const { return picker_; }
    QLabel* helpLabel() const { return help_; }
    QLabel* fieldLabel() const { return fieldLabel_; }
    QLineEdit* field() const { return field_; }
    // The eye at the field's end; hidden for an OSRM address.
    QAction* eyeAction() const { return eye_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* statusIcon() const { return statusIcon_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuildPicker();
    void retranslate();
    void refresh();
    void pick(route_core::RoutingService service);
    QCoro::Task<void> save();
    const route_core::RoutingSettings* settings() const;

    RoutingKey& key_;
    QVBoxLayout* column_;
    ui::SectionLabel* title_;
    QLabel* help_;
    ui::RoutingServicePicker* picker_ = nullptr;
    QLabel* fieldLabel_;
    QLineEdit* field_;
    QAction* eye_;
    QPushButton* save_;
    QLabel* statusIcon_;
    QLabel* status_;
    std::optional<route_core::RoutingService> picked_;
    std::optional<route_core::RoutingService> pickerShows_;
    bool shown_ = false;
    bool saving_ = false;
    bool loaded_ = false;
};

}  // namespace vepra
