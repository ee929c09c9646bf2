/*
 * Builds a popup menu with one entry for drawing a detour and one for each saved route other than
 * the active one. Drawing only starts the shared DetourDrawing with the given purpose; a saved
 * route is loaded first and then passed to the caller's callback. The entries reflect the library
 * at the moment of opening and are not updated afterwards.
 */
#include "features/detour/presentation/detour_choice_menu.h"

#include "features/routes/application/active_saved_route.h"
#include "features/routes/application/routes.h"
#include "l10n/app_labels.h"
#include "route_core/library/route_repository.h"
#include "shell/frame/guarded.h"
#include "shell/frame/menu_choice.h"
#include "shell/frame/tall_menu.h"

#include <QMenu>
#include <QPointer>
#include <QStyle>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("playback");

// The route and the callback are taken by value, so the coroutine keeps its own copies after the
// menu and its connections are gone. The repository is a reference and must outlive the load.
QCoro::Task<void> useRoute(route_core::RouteRepository& repository, route_core::SavedRoute saved,
                           DetourChoiceMenu::OnChosen onChosen) {
    auto loading = repository.load(saved);
    const route_core::GeoRoute loaded = co_await std::move(loading);
    route_core::DetourPtr detour = route_core::makeDetour(saved.name, loaded.points);
    auto choosing = onChosen(std::move(detour));
    co_await std::move(choosing);
}

}  // namespace

QString DetourChoiceMenu::tooltip(DrawPurpose purpose) {
    return purpose == DrawPurpose::live ? T(QStringLiteral("Detour now"), QStringLiteral("همین حالا انحراف"))
                                        : T(QStringLiteral("Add detour"), QStringLiteral("افزودن انحراف"));
}

QMenu* DetourChoiceMenu::open(const DetourUses& uses, DrawPurpose purpose, QWidget* anchor, OnChosen onChosen) {
    auto* menu = new QMenu(anchor);
    menu->setObjectName(QStringLiteral("detourChoiceMenu"));
    // The menu deletes itself once closed, so callers should not keep the returned pointer.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTip(tooltip(purpose));
    styleTallMenu(menu);
    const QPointer<QWidget> context(anchor);

    QAction* draw = addTitledEntry(menu, ui::AppIcon::draw,
                                   T(QStringLiteral("Draw on the map"), QStringLiteral("کشیدن روی نقشه")), {});
    draw->setObjectName(QStringLiteral("drawOnMap"));
    DetourDrawing& drawing = uses.detourDrawing();
    QObject::connect(draw, &QAction::triggered, anchor,
                     [&drawing, purpose, context] { guarded(kArea, context, [&] { drawing.start(purpose); }); });

    const std::optional<route_core::SavedRoute> active = uses.activeSavedRoute().value();
    std::vector<route_core::SavedRoute> others;
    // The list is null while the routes are loading or have failed; the menu then offers drawing
    // alone.
    if (const SavedRouteList* list = uses.routes().state().valueOrNull()) {
        for (const route_core::SavedRoute& r : *list) {
            if (!active || r.id != active->id) others.push_back(r);
        }
    }
    if (!others.empty()) menu->addSeparator();
    route_core::RouteRepository& repository = uses.routeRepository();
    for (const route_core::SavedRoute& route : others) {
        QAction* entry = addTitledEntry(menu, ui::AppIcon::routeFork, route.name,
                                        AppLabels::routeSummary(AppLocalizations::current(), route));
        entry->setData(route.id);
        QObject::connect(entry, &QAction::triggered, anchor, [&repository, route, onChosen, context] {
            // A route that cannot be loaded is a failure of the library, reported as such.
            guarded(kArea, context, useRoute(repository, route, onChosen));
        });
    }
    // Mirrors the corner for right-to-left layouts: under an anchor 100 wide and 30 high, (0, 30)
    // becomes (99, 30), its right edge.
    const QPoint below = QStyle::visualPos(anchor->layoutDirection(), anchor->rect(), QPoint(0, anchor->height()));
    // popup() returns at once, so the choice arrives later through the connections above.
    menu->popup(anchor->mapToGlobal(below));
    return menu;
}

}  // namespace vepra
