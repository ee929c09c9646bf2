#pragma once

#include "ui/tokens/app_colors.h"

#include <QColor>
#include <QSet>
#include <QWidget>

namespace vepra {

// The one shade behind every modal dialog over a window: a child of the window that covers it
// while any dialog parented to the window is shown modally. A child widget dims on every display;
// a translucent dialog window would need a compositor and shows black without one.
class ModalBackdrop : public QWidget {
    Q_OBJECT
public:
    static QColor shade() { return ui::AppColors::color(ui::AppColors::shadow, 80); }

    explicit ModalBackdrop(QWidget* window);

    // The backdrop of the window a widget is in, or null.
    static ModalBackdrop* of(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    // The modal dialogs over the window that show now.
    QSet<const QObject*> shown_;
};

}  // namespace vepra
