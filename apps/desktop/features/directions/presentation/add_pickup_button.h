#pragma once

#include <QPushButton>

namespace vepra {

class DirectionsController;

// Puts the pickup row into the form, in the pickup's place while that row is hidden.
class AddPickupButton : public QPushButton {
    Q_OBJECT
public:
    explicit AddPickupButton(DirectionsController& controller, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
};

}  // namespace vepra
