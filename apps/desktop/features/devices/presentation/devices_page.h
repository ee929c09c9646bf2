#pragma once

#include "features/devices/domain/device.h"
#include "features/devices/presentation/device_row.h"
#include "features/devices/presentation/devices_uses.h"
#include "shell/frame/desktop_page.h"
#include "ui/widgets/keyed_list_model.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace ui {
class CardFrame;
class EmptyState;
class ModelRows;
class SectionLabel;
}  // namespace ui

namespace vepra {

class ThisMacCard;

// One connected phone as its row shows it.
struct DeviceListRow {
    Device device;
    bool inUse = false;
    bool first = false;
    bool last = false;
    DeviceRow::Tunnel tunnel = DeviceRow::Tunnel::none;
    // A phone the last scan left unknown while the next scan runs.
    bool checking = false;
    bool operator==(const DeviceListRow&) const = default;
};

// The connected phones in the order shown.
class DeviceListModel : public ui::KeyedListModel<DeviceListRow> {
    Q_OBJECT
public:
    explicit DeviceListModel(QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role) const override;
};

// The devices tab: the computer's tools with install and tunnel start, the connected phones
// with their state and next step, and the choice of the phone to use.
class DevicesPage : public DesktopPage {
    Q_OBJECT
public:
    explicit DevicesPage(const DevicesUses& uses, QWidget* parent = nullptr);

    QPushButton* checkAgainButton() const { return checkAgain_; }
    ThisMacCard* toolsCard() const { return tools_; }
    // Shown in place of the tools card or the device list while they have no value.
    QProgressBar* toolsProgress() const { return toolsProgress_; }
    QProgressBar* devicesProgress() const { return devicesProgress_; }
    QList<DeviceRow*> rows() const;
    DeviceListModel* deviceModel() const { return model_; }
    DeviceRow* row(const QString& id) const;
    ui::EmptyState* noDevices() const { return noDevices_; }
    bool showsNoDevices() const;
    QLabel* androidNote() const { return note_; }
    // What the last scan left out or could not finish; hidden when nothing.
    QLabel* scanGaps() const { return gaps_; }

    // Asks before Developer Mode is turned on from here: tests answer in place of the dialog.
    void setEnableConfirmation(std::function<bool(QMessageBox&)> confirm) { confirmEnable_ = std::move(confirm); }

    // Tools first, then the phones; what "Check again" and every next step run.
    QCoro::Task<void> check();
    // Asks, then turns Developer Mode on for the iPhone from here and scans again.
    QCoro::Task<void> enableDeveloperMode(QString id);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void refresh(bool force = false);
    DeviceRow* makeRow(const QModelIndex& index, QWidget* parent);

    DevicesUses uses_;
    QPushButton* checkAgain_;
    QLabel* intro_;
    ui::SectionLabel* toolsLabel_;
    ui::SectionLabel* devicesLabel_;
    ThisMacCard* tools_;
    QProgressBar* toolsProgress_;
    QProgressBar* devicesProgress_;
    ui::CardFrame* deviceCard_;
    DeviceListModel* model_;
    ui::ModelRows* deviceRows_;
    QWidget* noDevicesCard_;
    ui::EmptyState* noDevices_;
    QLabel* note_;
    QLabel* gaps_;
    std::function<bool(QMessageBox&)> confirmEnable_;
};

}  // namespace vepra
