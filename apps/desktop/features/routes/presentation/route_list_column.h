#pragma once

#include "features/common/application/use.h"
#include "features/routes/application/active_saved_route.h"
#include "features/routes/presentation/route_list_model.h"
#include "route_core/library/saved_route.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QMenu;

namespace ui {
class CardListView;
class RouteCard;
class RouteCardDelegate;
class RoutesSearchField;
}  // namespace ui

namespace vepra {

class DesktopPlayback;
class RouteEditor;
class RouteExporter;
class Routes;
class SelectedRoute;

// The left column of the routes page: the search field, how many routes are shown and one card
// per saved route. A tap (or Return on the current card) makes a route the active one; while a
// run is running, only the active route's card reacts, so the user cannot switch away from what
// plays. A long press (or Delete) asks to delete a route, a right press (or the menu key) opens
// its menu.
class RouteListColumn : public QWidget {
    Q_OBJECT
public:
    struct Uses {
        Use<ActiveSavedRoute> activeSavedRoute;
        Use<DesktopPlayback> desktopPlayback;
        Use<RouteEditor> routeEditor;
        Use<RouteExporter> routeExporter;
        Use<Routes> routes;
        Use<SelectedRoute> selectedRoute;
    };

    explicit RouteListColumn(const Uses& uses, QWidget* parent = nullptr);

    ui::RoutesSearchField* searchField() const { return search_; }
    QLabel* countLabel() const { return count_; }
    // The sentence in the list's place while the search matches no route.
    QLabel* noMatchLabel() const { return noMatch_; }
    ui::CardListView* view() const { return view_; }
    RouteListModel* model() const { return model_; }
    // How many routes are shown.
    int count() const { return model_->rowCount(); }
    // A shown route's card in the view's viewport, scrolled into view; empty when not shown.
    QRect cardRect(const QString& routeId);
    // The card a shown route is painted with at the view's width; null when not shown.
    ui::RouteCard* paintedCard(const QString& routeId) const;

    // The right-click menu of a card, as the column opens it; for tests.
    QMenu* openMenu(const QString& routeId, const QPoint& globalPos);
    // Asks whether to delete the route and deletes it on an explicit yes.
    QCoro::Task<void> confirmDelete(route_core::SavedRoute route);
    // Copies the route, opens the copy unless a run is running and says so.
    QCoro::Task<void> duplicate(route_core::SavedRoute route);

protected:
    void changeEvent(QEvent* event) override;

private:
    // The library or the search changed: which routes are shown.
    void refreshRoutes();
    // The selection, the run or the language changed: what the cards show.
    void refreshLooks();
    // What each card shows, by the selection, the run and the edit as they are now.
    RouteListModel::LookRule looks() const;
    void updateAccessibleName();
    QCoro::Task<void> open(QString routeId);
    bool running() const;
    bool deleteAllowed(const QString& routeId) const;

    Use<RouteExporter> exporter_;
    Routes& routes_;
    SelectedRoute& selected_;
    ActiveSavedRoute& active_;
    DesktopPlayback& player_;
    RouteEditor& editor_;
    QString query_;
    ui::RoutesSearchField* search_;
    QLabel* count_;
    RouteListModel* model_;
    ui::CardListView* view_;
    ui::RouteCardDelegate* delegate_;
    QLabel* noMatch_;
    // The layout item below the sentence, which takes the height the list leaves.
    int noMatchGap_ = 0;
};

// "1 route", "3 routes"; Persian "<n> مسیر".
QString routeCountText(long long count);

}  // namespace vepra
