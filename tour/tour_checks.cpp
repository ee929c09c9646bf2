#include "tour/tour_checks.h"

#include "features/devices/presentation/devices_page.h"
#include "features/devices/presentation/this_mac_card.h"
#include "shell/frame/clamped_text.h"
#include "shell/frame/desktop_shell.h"
#include "shell/overlay/snack_host.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/widgets/elided_label.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

namespace vepra::tour {
namespace {

// The window and every window over it that shows.
QList<QWidget*> shownWindows(testing_support::AppHarness& h) {
    QList<QWidget*> windows{&h.window()};
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != &h.window() && top->isVisible()) windows.append(top);
    }
    return windows;
}

bool says(QWidget* w, const QString& text) {
    if (!w->isVisible()) return false;
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text().contains(text);
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().contains(text);
    if (auto* field = qobject_cast<QLineEdit*>(w))
        return field->text().contains(text) || field->placeholderText().contains(text);
    if (auto* clamped = qobject_cast<ClampedText*>(w)) return clamped->text().contains(text);
    if (auto* elided = qobject_cast<ui::ElidedLabel*>(w)) return elided->text().contains(text);
    if (auto* menu = qobject_cast<QMenu*>(w)) {
        for (QAction* action : menu->actions()) {
            if (action->isVisible() && action->text().contains(text)) return true;
        }
    }
    return false;
}

}  // namespace

QString said(const QString& en, const QString& fa) { return ui::UiLocalizations::current().isFa() ? fa : en; }

bool showsText(testing_support::AppHarness& h, const QString& text) {
    if (snackText(h).contains(text)) return true;
    for (QWidget* top : shownWindows(h)) {
        if (says(top, text)) return true;
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (says(w, text)) return true;
        }
    }
    return false;
}

bool showsText(testing_support::AppHarness& h, const QString& en, const QString& fa) {
    return showsText(h, said(en, fa));
}

bool showsNamed(testing_support::AppHarness& h, const QString& objectName) {
    for (QWidget* top : shownWindows(h)) {
        if (top->objectName() == objectName) return true;
        for (QWidget* w : top->findChildren<QWidget*>(objectName)) {
            if (w->isVisible()) return true;
        }
    }
    return false;
}

bool pageLoaded(testing_support::AppHarness& h) {
    auto* devices = qobject_cast<DevicesPage*>(h.shell().currentPage());
    return !devices || devices->toolsCard()->status().has_value();
}

QString snackText(testing_support::AppHarness& h) {
    for (QWidget* top : shownWindows(h)) {
        for (SnackHost* snack : top->findChildren<SnackHost*>()) {
            if (snack->isVisible() && !snack->currentText().isEmpty()) return snack->currentText();
        }
    }
    return {};
}

}  // namespace vepra::tour
