#pragma once

#include "ui/widgets/guarded.h"

#include <QAbstractButton>
#include <QPainterPath>

namespace ui {

// The kit's one clickable surface: a button without a look of its own but the hover and press
// wash, for a row or card whose children draw the rest. A left click inside it, or Space, Return
// or Enter while it has the focus, emits `tapped` (after `clicked`; what its handlers throw is
// reported under the surface's area). It takes the focus by Tab, not
// by a click, and rings itself while the keyboard is on it. A disabled surface does not react.
class TapSurface : public QAbstractButton {
    Q_OBJECT
public:
    explicit TapSurface(QWidget* parent = nullptr);

    // Off: no wash, no cursor, no clicks and no focus (a plain card).
    void setTappable(bool tappable);
    bool tappable() const { return tappable_; }
    // Where a failing tap handler is reported: the area word of the part that shows it.
    void setReportArea(QString area) { area_ = std::move(area); }
    const QString& reportArea() const { return area_; }
    bool hovered() const { return hovered_; }
    // True while the focus came from the keyboard.
    bool showsFocus() const { return hasFocus() && keyboardFocus_; }

signals:
    void tapped();

protected:
    // The shape the wash and the focus ring follow; the whole rectangle unless overridden.
    virtual QPainterPath surfaceShape() const;
    // The wash over the shape for the hover or the press, and the focus ring.
    void paintInteraction(QPainter& painter) const;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QString area_;
    bool tappable_ = true;
    bool hovered_ = false;
    bool keyboardFocus_ = false;
};

}  // namespace ui
