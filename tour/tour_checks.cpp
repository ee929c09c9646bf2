/*
 * Tells whether the running app shows what a picture is meant to show, by reading its live
 * widgets. The searches by text and by name go through the main window and the other visible
 * top-level windows, so dialogs and menus count too. The sidebar check instead renders the bar and
 * compares pixels, after waiting for its fades to end. Where wording differs by language, the
 * current one picks the English or the Persian text.
 */
#include "tour/tour_checks.h"

#include "features/devices/presentation/devices_page.h"
#include "features/devices/presentation/this_mac_card.h"
#include "shell/frame/clamped_text.h"
#include "shell/frame/desktop_shell.h"
#include "shell/frame/sidebar.h"
#include "shell/frame/sidebar_item.h"
#include "shell/overlay/snack_host.h"
#include "shell/router/app_router.h"
#include "testing/run_task.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/elided_label.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVariantAnimation>

namespace vepra::tour {
namespace {

// The window and every window over it that shows.
QList<QWidget*> shownWindows(testing_support::AppHarness& h) {
    // The main window goes in without a visibility test; the widgets inside it are tested one by
    // one later.
    QList<QWidget*> windows{&h.window()};
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != &h.window() && top->isVisible()) windows.append(top);
    }
    return windows;
}

// Part of the text is enough, and case counts: "iPhone" is found in "Test iPhone".
bool says(QWidget* w, const QString& text) {
    if (!w->isVisible()) return false;
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text().contains(text);
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().contains(text);
    if (auto* field = qobject_cast<QLineEdit*>(w))
        return field->text().contains(text) || field->placeholderText().contains(text);
    if (auto* clamped = qobject_cast<ClampedText*>(w)) return clamped->text().contains(text);
    if (auto* elided = qobject_cast<ui::ElidedLabel*>(w)) return elided->text().contains(text);
    // Menu entries are actions, not child widgets, so a search through children would miss them.
    if (auto* menu = qobject_cast<QMenu*>(w)) {
        for (QAction* action : menu->actions()) {
            if (action->isVisible() && action->text().contains(text)) return true;
        }
    }
    return false;
}

}  // namespace

bool sidebarShowsCurrentTab(testing_support::AppHarness& h) {
    Sidebar* sidebar = h.shell().sidebar();
    // Behind the first-launch notice the shell is not on screen.
    if (!sidebar->isVisible()) return true;
    const auto fading = [sidebar] {
        for (SidebarItem* item : sidebar->items()) {
            for (auto* fade : item->findChildren<QVariantAnimation*>()) {
                if (fade->state() == QAbstractAnimation::Running) return true;
            }
        }
        return false;
    };
    // A picture taken mid-fade shows the tab left and the tab chosen both half filled.
    if (!testing_support::waitUntil([&] { return !fading(); })) return false;
    const QImage picture = sidebar->grab().toImage();
    const int current = h.router().currentIndex();
    for (int i = 0; i < sidebar->items().size(); ++i) {
        // For an item 200 wide and 40 high the point is (4, 20), or (195, 20) right to left, the
        // same distance from the leading edge.
        SidebarItem* item = sidebar->items()[i];
        // Inside the rounded fill, clear of the icon and the label.
        const QPoint inside =
            item->mapTo(sidebar, QPoint(item->isRightToLeft() ? item->width() - 5 : 4, item->height() / 2));
        // Drops the alpha byte, so 0xFFAABBCC becomes 0xAABBCC and compares with a plain colour.
        const QRgb shown = picture.pixel(inside) & 0xFFFFFF;
        if (shown != (i == current ? ui::AppColors::primaryContainer : ui::AppColors::surface)) return false;
    }
    return true;
}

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
        // findChildren() leaves out the widget it is called on, so a dialog's own name needs this
        // test.
        if (top->objectName() == objectName) return true;
        for (QWidget* w : top->findChildren<QWidget*>(objectName)) {
            if (w->isVisible()) return true;
        }
    }
    return false;
}

bool pageLoaded(testing_support::AppHarness& h) {
    auto* devices = qobject_cast<DevicesPage*>(h.shell().currentPage());
    // Only the devices page has a status to wait for; any other page counts as loaded.
    return !devices || devices->toolsCard()->status().has_value();
}

QString snackText(testing_support::AppHarness& h) {
    for (QWidget* top : shownWindows(h)) {
        for (SnackHost* snack : top->findChildren<SnackHost*>()) {
            // The first visible snack with text wins, the main window's before any dialog's.
            if (snack->isVisible() && !snack->currentText().isEmpty()) return snack->currentText();
        }
    }
    return {};
}

}  // namespace vepra::tour
