#pragma once

#include "features/places/presentation/places_uses.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>

namespace vepra {

// The round white button over the places map that asks for the computer's position again and
// flies the map there, or says how to switch the location on.
class MyLocationButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSize = 44;

    explicit MyLocationButton(const PlacesUses& uses, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // What a press runs; for tests.
    QCoro::Task<void> locate();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    PlacesUses uses_;
};

}  // namespace vepra
