#pragma once

#include "features/common/application/provider_container.h"
#include "route_core/library/saved_route.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace ui {
class RouteCard;
class RoutesSearchField;
}  // namespace ui

namespace vepra {

class DesktopPlayback;
class Routes;
class SelectedRoute;
template <class T>
class DerivedValue;

// The left column of the routes page: the search field, how many routes are shown and one card
// per saved route. A tap makes a route the active one; while a run is running, only the active
// route's card reacts, so the user cannot switch away from what plays.
class RouteListColumn : public QWidget {
    Q_OBJECT
public:
    explicit RouteListColumn(ProviderContainer& container, QWidget* parent = nullptr);

    ui::RoutesSearchField* searchField() const { return search_; }
    QLabel* countLabel() const { return count_; }
    // The cards in list order.
    const QList<ui::RouteCard*>& cards() const { return cards_; }
    ui::RouteCard* card(const QString& routeId) const;

    // The right-click menu of a card, as the column opens it; for tests.
    QMenu* openMenu(const QString& routeId, const QPoint& globalPos);
    // Asks whether to delete the route and deletes it on an explicit yes.
    QCoro::Task<void> confirmDelete(route_core::SavedRoute route);
    // Copies the route, opens the copy unless a run is running and says so.
    QCoro::Task<void> duplicate(route_core::SavedRoute route);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuildCards(const std::vector<route_core::SavedRoute>& shown);
    QCoro::Task<void> open(QString routeId);
    bool running() const;
    bool deleteAllowed(const QString& routeId) const;

    ProviderContainer& container_;
    Routes& routes_;
    SelectedRoute& selected_;
    DerivedValue<std::optional<route_core::SavedRoute>>& active_;
    DesktopPlayback& player_;
    QString query_;
    ui::RoutesSearchField* search_;
    QLabel* count_;
    QWidget* listHost_;
    QVBoxLayout* list_;
    QList<ui::RouteCard*> cards_;
    // What the cards were built from, so an unchanged list is not built again.
    std::vector<route_core::SavedRoute> shown_;
    QStringList cardState_;
};

// "1 route", "3 routes"; Persian "<n> مسیر".
QString routeCountText(long long count);

}  // namespace vepra
