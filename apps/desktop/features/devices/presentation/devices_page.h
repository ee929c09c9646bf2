#pragma once

#include <tuple>

#include "app/shell/desktop_page.h"
#include "features/common/application/provider_container.h"
#include "features/devices/domain/device.h"

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace ui {
class CardFrame;
class EmptyState;
class SectionLabel;
}  // namespace ui

namespace vepra {

class DeviceRow;
class ThisMacCard;

// The devices tab: the computer's tools with install and tunnel start, the connected phones
// with their state and next step, and the choice of the phone to use.
class DevicesPage : public DesktopPage {
    Q_OBJECT
public:
    explicit DevicesPage(ProviderContainer& container, QWidget* parent = nullptr);

    QPushButton* checkAgainButton() const { return checkAgain_; }
    ThisMacCard* toolsCard() const { return tools_; }
    // Shown in place of the tools card or the device list while they have no value.
    QProgressBar* toolsProgress() const { return toolsProgress_; }
    QProgressBar* devicesProgress() const { return devicesProgress_; }
    const QList<DeviceRow*>& rows() const { return rows_; }
    DeviceRow* row(const QString& id) const;
    ui::EmptyState* noDevices() const { return noDevices_; }
    bool showsNoDevices() const;
    QLabel* androidNote() const { return note_; }

    // Tools first, then the phones; what "Check again" and every next step run.
    QCoro::Task<void> check();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void refresh(bool force = false);
    void rebuildRows(const QList<Device>& devices, const std::optional<QString>& activeId,
                     const QStringList& tunnelDevices);

    ProviderContainer& container_;
    QPushButton* checkAgain_;
    QLabel* intro_;
    ui::SectionLabel* toolsLabel_;
    ui::SectionLabel* devicesLabel_;
    ThisMacCard* tools_;
    QProgressBar* toolsProgress_;
    QProgressBar* devicesProgress_;
    ui::CardFrame* deviceCard_;
    QVBoxLayout* deviceColumn_;
    QWidget* noDevicesCard_;
    ui::EmptyState* noDevices_;
    QLabel* note_;
    QList<DeviceRow*> rows_;
    // What the rows were built from: the phones, the active one, and the phones the tunnel
    // service lists.
    std::optional<std::tuple<QList<Device>, std::optional<QString>, QStringList>> rowsShown_;
};

}  // namespace vepra
