#pragma once

#include "features/directions/presentation/directions_uses.h"

#include <QCoro/QCoroTask>
#include <QDialog>

class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace ui {
class RoutingInUse;
}  // namespace ui

namespace vepra {

class BusySpinner;
class DirectionsController;
class DirectionsForm;
class DirectionsMap;
class DirectionsNoKey;

// Turns a start, an optional pickup and a destination into a road route and saves it to the
// library. Its state lives in its own controller, so each opening starts empty.
class DirectionsDialog : public QDialog {
    Q_OBJECT
public:
    DirectionsDialog(const DirectionsUses& uses, QWidget* parent = nullptr);

    // Opens the dialog over `context`'s window and completes when it closes.
    static QCoro::Task<void> show(const DirectionsUses& uses, QWidget* context);

    DirectionsController& controller() const { return *controller_; }
    QLabel* titleLabel() const { return title_; }
    QToolButton* closeButton() const { return close_; }
    // None while no service is set up or the settings are not read yet.
    ui::RoutingInUse* routingInUse() const { return inUse_; }
    bool showsSpinner() const;
    DirectionsForm* form() const { return form_; }
    // None until the settings are read and no service is set up.
    DirectionsNoKey* noKey() const { return noKey_; }
    bool showsNoKey() const;
    DirectionsMap* map() const { return map_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void fit();
    // Closes the dialog, then shows the settings tab.
    void openSettings();

    DirectionsUses uses_;
    DirectionsController* controller_;
    QLabel* title_;
    QToolButton* close_;
    QWidget* inUseRow_;
    QHBoxLayout* inUseLayout_;
    ui::RoutingInUse* inUse_ = nullptr;
    QStackedWidget* left_;
    BusySpinner* spinner_;
    DirectionsForm* form_;
    DirectionsNoKey* noKey_;
    DirectionsMap* map_;
};

}  // namespace vepra
