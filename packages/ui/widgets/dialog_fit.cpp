#include "ui/widgets/dialog_fit.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

#include <algorithm>

namespace ui {

void fitDialogToWindow(QDialog* dialog, int width) {
    constexpr int kMargin = 24;
    const QWidget* over = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    QRect area;
    if (over && over->isVisible()) {
        area = QRect(over->mapToGlobal(QPoint(0, 0)), over->size());
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    } else {
        area = QRect(0, 0, 1280, 720);
    }
    dialog->ensurePolished();
    QLayout* layout = dialog->layout();
    if (layout) layout->activate();
    const int most = std::max(1, area.height() - 2 * kMargin);
    int w = std::min({width, dialog->maximumWidth(), area.width() - 2 * kMargin});
    w = std::max({w, dialog->minimumWidth(), 1});
    int h = dialog->sizeHint().height();
    if (layout && layout->hasHeightForWidth()) h = layout->totalHeightForWidth(w);
    else if (dialog->hasHeightForWidth()) h = dialog->heightForWidth(w);
    h = std::clamp(h, 1, most);
    // Set here, the least height is no longer the layout's, which it takes at the narrowest width
    // with every text wrapped to its tallest.
    dialog->setMinimumHeight(h);
    dialog->setMaximumHeight(most);
    dialog->resize(w, h);
    dialog->move(area.center() - QPoint(w / 2, h / 2));
}

namespace {

class FitOnShow : public QObject {
public:
    FitOnShow(QDialog* dialog, int width) : QObject(dialog), dialog_(dialog), width_(width) {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Sent before the window is mapped: the size and place are the first ones seen.
        if (watched == dialog_ && event->type() == QEvent::Show) fitDialogToWindow(dialog_, width_);
        return false;
    }

private:
    QDialog* dialog_;
    int width_;
};

}  // namespace

void fitDialogOnShow(QDialog* dialog, int width) { new FitOnShow(dialog, width); }

}  // namespace ui
