/*
 * Picks the root page for a tab and hands it the struct of things it uses, built from the
 * container on the spot. A tab value the switch does not handle gets a titled empty page instead.
 */
#include "app/root/tab_pages.h"

#include "app/root/screen_uses.h"
#include "app/settings/settings_page.h"
#include "features/automation/presentation/automation_page.h"
#include "features/devices/presentation/devices_page.h"
#include "features/places/presentation/places_page.h"
#include "features/routes/presentation/routes_page.h"
#include "shell/frame/desktop_page.h"

#include <QEvent>

namespace vepra {
namespace {

// A tab whose screen is not there yet: its frame with the tab's title and an empty body.
class EmptyTabPage : public DesktopPage {
public:
    EmptyTabPage(DesktopTab tab, QWidget* parent)
        : DesktopPage(AppLabels::tabLabel(AppLocalizations::current(), tab), nullptr, nullptr, parent), tab_(tab) {}

protected:
    void changeEvent(QEvent* event) override {
        DesktopPage::changeEvent(event);
        // The title was worked out once for the language at construction, so it has to be looked
        // up again from the kept tab.
        if (event->type() == QEvent::LanguageChange) setTitle(AppLabels::tabLabel(AppLocalizations::current(), tab_));
    }

private:
    DesktopTab tab_;
};

}  // namespace

QWidget* makeTabPage(ProviderContainer& container, DesktopTab tab, QWidget* parent) {
    // Each page is handed out as a raw pointer that its Qt parent owns; with a null parent the
    // caller owns it.
    switch (tab) {
        case DesktopTab::routes: return new RoutesPage(routesUses(container), parent);
        case DesktopTab::automation: return new AutomationPage(automationUses(container), parent);
        case DesktopTab::devices: return new DevicesPage(devicesUses(container), parent);
        case DesktopTab::places: return new PlacesPage(placesUses(container), parent);
        case DesktopTab::settings: return new SettingsPage(settingsUses(container), parent);
    }
    auto* page = new EmptyTabPage(tab, parent);
    // Drops the first character of the path, so "/abc" would give "page_abc".
    page->setObjectName(QStringLiteral("page_") + tabPath(tab).mid(1));
    return page;
}

}  // namespace vepra
