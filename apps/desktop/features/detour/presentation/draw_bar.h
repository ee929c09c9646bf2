#pragma once

#include "features/detour/presentation/detour_uses.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace ui {
class CardFrame;
}  // namespace ui

namespace vepra {

// The bar across the top of the route map while a detour is drawn: its name, how many points
// there are, and undo, clear, cancel and save. Saving a detour to take now first asks where it
// leaves the route; every saved drawing also becomes a route of the library.
class DrawBar : public QWidget {
    Q_OBJECT
public:
    explicit DrawBar(const DetourUses& uses, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    QLabel* help() const { return help_; }
    QToolButton* undoButton() const { return undo_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    bool saving() const { return saving_; }

    // The help line for that many drawn points.
    static QString helpText(int points);

    QCoro::Task<void> save();

    // As tall as the content needs across the width of the map it lies on.
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void setSaving(bool saving);

    DetourUses uses_;
    ui::CardFrame* card_;
    QLabel* nameLabel_;
    QLineEdit* name_;
    QLabel* help_;
    QToolButton* undo_;
    QPushButton* clear_;
    QPushButton* cancel_;
    QPushButton* save_;
    bool saving_ = false;
};

}  // namespace vepra
