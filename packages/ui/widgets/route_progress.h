#pragma once

#include "foundation/core/date_time.h"

#include <QWidget>

namespace ui {

// The progress block of a playing route: kilometres done of the total with the percentage, a
// bar, and the elapsed and remaining time.
class RouteProgress : public QWidget {
    Q_OBJECT
public:
    RouteProgress(double doneMeters, double totalMeters, foundation::Micros elapsed, foundation::Micros left,
                  QWidget* parent = nullptr);

    void setProgress(double doneMeters, double totalMeters, foundation::Micros elapsed, foundation::Micros left);

    // done / total clamped to 0..1, or 0 without a total.
    double fraction() const;
    int percent() const;
    QString doneText() const;     // "1.2"
    QString totalText() const;    // "of 5.0 km"
    QString percentText() const;  // "25%"
    QString elapsedText() const;  // "01:15 elapsed"
    QString leftText() const;     // "02:30 left"
    // The bar's filled part, in widget coordinates.
    QRectF barFill() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double firstRowHeight() const;
    double lastRowHeight() const;
    void refreshAccessibility();
    double done_;
    double total_;
    foundation::Micros elapsed_;
    foundation::Micros left_;
};

}  // namespace ui
