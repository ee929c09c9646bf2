#pragma once

#include "features/editing/presentation/editing_uses.h"
#include "route_core/model/geo_point.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPixmap>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace ui {
class DrawMap;
}  // namespace ui

namespace vepra {

// Draws a new route by clicking points on a map, joined by straight lines in click order, and
// saves it into the library as the selected route. It lies over the whole window, its card filling
// it but for a 32 px margin where a click asks to close. Closing with drawn points asks first,
// unless a save runs.
class NewRouteDialog : public QDialog {
    Q_OBJECT
public:
    NewRouteDialog(const EditingUses& uses, QWidget* parent = nullptr);

    // Shows the dialog over `context`'s window and completes when it closes.
    static QCoro::Task<void> show(QWidget* context, const EditingUses& uses);

    const std::vector<route_core::GeoPoint>& points() const { return points_; }
    bool saving() const { return saving_; }
    ui::DrawMap* map() const { return map_; }
    QLabel* titleLabel() const { return title_; }
    QToolButton* closeButton() const { return close_; }
    QLineEdit* nameField() const { return name_; }
    QLabel* status() const { return status_; }
    QToolButton* undoButton() const { return undo_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* saveButton() const { return save_; }

    // The card inside the dialog; clicks beyond it ask to close.
    QRect cardRect() const;
    // Adds a point at the end, as a click on the map does.
    void add(route_core::GeoPoint point);

public slots:
    // Closes at once without points or while saving; otherwise asks first.
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void fitToWindow();
    QCoro::Task<void> save();
    QCoro::Task<void> askToClose();
    std::vector<route_core::GeoPoint> framed() const;

    EditingUses uses_;
    std::vector<route_core::GeoPoint> points_;
    bool saving_ = false;
    bool asking_ = false;
    // Why the last save failed, shown until the drawing changes.
    QString failure_;
    // The window behind as it showed when the dialog opened, under the window's shade: drawn
    // around the card, since a see-through window shows black where no compositor runs.
    QPixmap behind_;
    QLabel* title_;
    QToolButton* close_;
    ui::DrawMap* map_;
    QLineEdit* name_;
    QLabel* nameLabel_;
    QLabel* status_;
    QToolButton* undo_;
    QPushButton* clear_;
    QPushButton* save_;
};

}  // namespace vepra
