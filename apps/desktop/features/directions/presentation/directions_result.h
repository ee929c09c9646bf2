#pragma once

#include "features/directions/domain/directions_state.h"
#include "features/directions/presentation/directions_uses.h"
#include "l10n/app_localizations.h"

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vepra {

class DirectionsController;

// The route's default name as the form shows it: the stops' names (their labels when not set)
// joined in the active language; in Persian each part that does not read right to left is
// isolated, so coordinates and Latin names keep their order.
QString directionsDefaultName(const AppLocalizations& l10n, const DirectionsState& state);
// The travel time with how it is travelled: "18 min by car".
QString travelBy(const AppLocalizations& l10n, route_core::TravelMode mode, const QString& duration);

// The failure of the last request, or the form that saves the routed route.
class DirectionsResult : public QWidget {
    Q_OBJECT
public:
    DirectionsResult(const DirectionsUses& uses, DirectionsController& controller, QWidget* parent = nullptr);

    QLabel* errorLabel() const { return errorText_; }
    bool showsError() const;
    QWidget* saveForm() const { return saveForm_; }
    QLabel* summaryLabel() const { return summary_; }
    // The summary as it reads, without the marks of its faces.
    QString summaryText() const { return summaryText_; }

signals:
    // A new route's save form was built.
    void saveFormShown();

public:
    QLineEdit* nameField() const { return name_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* attributionLabel() const { return attribution_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void buildSaveForm();
    QCoro::Task<void> save();

    DirectionsUses uses_;
    DirectionsController& controller_;
    QWidget* error_;
    QLabel* errorText_;
    QWidget* saveForm_ = nullptr;
    QLabel* summary_ = nullptr;
    QString summaryText_;
    QLabel* nameLabel_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* save_ = nullptr;
    QLabel* attribution_ = nullptr;
    bool saving_ = false;
    // The route the save form was made for; a new one starts a fresh form.
    std::optional<route_core::GeoRoute> formRoute_;
};

}  // namespace vepra
