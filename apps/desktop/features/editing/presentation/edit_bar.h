#pragma once

#include "features/editing/presentation/editing_uses.h"
#include "route_core/model/geo_route.h"
#include "ui/widgets/card_frame.h"

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ui {
class ElidedLabel;
}  // namespace ui

namespace vepra {

// The bar over the edit map: the route's name, length and points, undo, redo and delete, the hint,
// and Cancel and Save. Empty while no edit is open.
class EditBar : public ui::CardFrame {
    Q_OBJECT
public:
    explicit EditBar(const EditingUses& uses, QWidget* parent = nullptr);

    ui::ElidedLabel* title() const { return title_; }
    QLabel* summary() const { return summary_; }
    QLabel* hint() const { return hint_; }
    QToolButton* undoButton() const { return undo_; }
    QToolButton* redoButton() const { return redo_; }
    QToolButton* deleteButton() const { return delete_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }

    // Puts the title beside the buttons where it fits in a bar `width` wide, else on a line of
    // its own above them, so the name is cut only where even the whole width is too short.
    void arrangeFor(int width);
    bool titleOnItsOwnLine() const { return titleAbove_; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    // The length of the version shown, measured on a worker for a long line; until then the last
    // length known stands.
    void measure(const std::shared_ptr<const route_core::GeoRoute>& version, double known);

    EditingUses uses_;
    std::shared_ptr<const route_core::GeoRoute> measuredFor_;
    double length_ = 0;
    quint64 measurings_ = 0;
    QWidget* content_;
    QVBoxLayout* column_;
    QVBoxLayout* titleBlock_;
    bool titleAbove_ = false;
    ui::ElidedLabel* title_;
    QLabel* summary_;
    QLabel* hint_;
    QToolButton* undo_;
    QToolButton* redo_;
    QToolButton* delete_;
    QPushButton* cancel_;
    QPushButton* save_;
};

}  // namespace vepra
